<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>TFormBurn</name>
    <message>
        <source>Compare: %1</source>
        <translation>Comparando: %1</translation>
    </message>
    <message>
        <source>&amp;Recorder:</source>
        <translation>&amp;Grabadora:</translation>
    </message>
    <message>
        <source>&amp;Folder to burn:</source>
        <translation>&amp;Carpeta:</translation>
    </message>
    <message>
        <source>&amp;Volume name:</source>
        <translation>&amp;Volumen:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>&amp;Erase</source>
        <translation>&amp;Borrar</translation>
    </message>
    <message>
        <source>&amp;Burn</source>
        <translation>G&amp;rabar</translation>
    </message>
    <message>
        <source>Finali&amp;ze</source>
        <translation>&amp;Finalizar</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>Ca&amp;ncelar</translation>
    </message>
    <message>
        <source>F&amp;ull erase</source>
        <translation>Borrar &amp;todo</translation>
    </message>
    <message>
        <source>Verify files after burn</source>
        <translation>Verificar al terminar</translation>
    </message>
    <message>
        <source>Media Physically Blank</source>
        <translation>Disco vacío (físico)</translation>
    </message>
    <message>
        <source>Media Heuristically Blank</source>
        <translation>Disco vacío (heurístico)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source> (in use by another program)</source>
        <translation> (en uso por otro programa)</translation>
    </message>
    <message>
        <source>Click here for medium size refresh
Calculate the medium size new</source>
        <translation>Haga clic aquí para actualizar el tamaño del disco
Volver a calcular el tamaño del disco</translation>
    </message>
    <message>
        <source>Determines if the current media is reported as physically blank by the drive.|Determines if the current media is reported as physically blank by the drive.</source>
        <translation>Indica si la unidad informa de que el disco actual está físicamente vacío.|Indica si la unidad informa de que el disco actual está físicamente vacío.</translation>
    </message>
    <message>
        <source>Attempts to determine if the media is blank using heuristics. Mainly for DVD+RW and DVD-RAM media.|Attempts to determine if the media is blank using heuristics. Mainly for DVD+RW and DVD-RAM media.</source>
        <translation>Intenta averiguar de forma heurística si el disco está vacío. Sobre todo para discos DVD+RW y DVD-RAM.|Intenta averiguar de forma heurística si el disco está vacío. Sobre todo para discos DVD+RW y DVD-RAM.</translation>
    </message>
    <message>
        <source>No text editor could be started to show it.</source>
        <translation>No se pudo abrir ningún editor de texto para mostrarla.</translation>
    </message>
    <message>
        <source>Pellwyn CD/DVD version 1.0 beta 1</source>
        <translation>Pellwyn CD/DVD versión 1.0 beta 1</translation>
    </message>
    <message>
        <source>Size of folder to burn: %1</source>
        <translation>Tamaño de la carpeta a grabar: %1</translation>
    </message>
    <message>
        <source>Erasing cannot be cancelled. Close the window once the erase has ended?</source>
        <translation>El borrado no se puede cancelar. ¿Cerrar la ventana cuando termine el borrado?</translation>
    </message>
    <message>
        <source>Formatting cannot be cancelled. Cancel the burn once the format has ended, and close the window then?</source>
        <translation>El formateo no se puede cancelar. ¿Cancelar la grabación cuando termine el formateo y cerrar entonces la ventana?</translation>
    </message>
    <message>
        <source>A job is running. Cancel it, and close the window once the medium is safe?</source>
        <translation>Hay una operación en curso. ¿Cancelarla y cerrar la ventana cuando el disco esté a salvo?</translation>
    </message>
    <message>
        <source>The window closes once the erase has ended.</source>
        <translation>La ventana se cerrará cuando termine el borrado.</translation>
    </message>
    <message>
        <source>Cancelling once the format has ended; the window closes then.</source>
        <translation>Se cancelará cuando termine el formateo; entonces se cerrará la ventana.</translation>
    </message>
    <message>
        <source>Cancelling; the window closes once the medium is safe.</source>
        <translation>Cancelando; la ventana se cerrará cuando el disco esté a salvo.</translation>
    </message>
    <message>
        <source>Pellwyn CD/DVD version 1.0 beta 1

Writes a folder to a CD, DVD or Blu-ray disc or to an image file, erases rewritable discs, and checks every burned file against its source.</source>
        <translation>Pellwyn CD/DVD versión 1.0 beta 1

Graba una carpeta en un CD, DVD o disco Blu-ray o en un archivo de imagen, borra discos regrabables y compara cada archivo grabado con su original.</translation>
    </message>
    <message>
        <source>Burning a disc</source>
        <translation>Grabando un disco</translation>
    </message>
    <message>
        <source>Recorder: %1
%2.

Erasing it destroys all of it. Erase it?</source>
        <translation>Grabadora: %1
%2.

Al borrarlo se destruye todo su contenido. ¿Borrarlo?</translation>
    </message>
    <message>
        <source>Erasing a disc</source>
        <translation>Borrando un disco</translation>
    </message>
    <message>
        <source>Select source tree</source>
        <translation>Seleccionar la carpeta a grabar</translation>
    </message>
    <message>
        <source>Verifying a disc</source>
        <translation>Verificando un disco</translation>
    </message>
    <message>
        <source>Verify file: %1 from %2</source>
        <translation>Verificando archivo %1 de %2</translation>
    </message>
    <message>
        <source>Browse for folder</source>
        <translation>Elegir una carpeta</translation>
    </message>
    <message>
        <source>Size of folder to burn: %1 --&gt; %2</source>
        <translation>Tamaño de la carpeta: %1 --&gt; %2</translation>
    </message>
    <message>
        <source>Erase complete. Free space on this medium: %1</source>
        <translation>Borrado terminado. Espacio libre en este disco: %1</translation>
    </message>
    <message>
        <source>Erase complete.</source>
        <translation>Borrado terminado.</translation>
    </message>
    <message>
        <source>No folder or disc image: %1</source>
        <translation>Ni carpeta ni imagen de disco: %1</translation>
    </message>
</context>
<context>
    <name>WindowText</name>
    <message>
        <source>Preparing disc image</source>
        <translation>Preparando la imagen de disco</translation>
    </message>
    <message>
        <source>Erasing media</source>
        <translation>Borrando el disco</translation>
    </message>
    <message>
        <source>Burn complete</source>
        <translation>Grabación terminada</translation>
    </message>
    <message>
        <source>SOURCE folder and target folder ERROR. Wrong file amount</source>
        <translation>ERROR entre la carpeta ORIGEN y la carpeta de destino. Número de archivos incorrecto</translation>
    </message>
    <message>
        <source>Validating media</source>
        <translation>Validando el disco</translation>
    </message>
    <message>
        <source>Formatting media</source>
        <translation>Formateando el disco</translation>
    </message>
    <message>
        <source>Intializing hardware</source>
        <translation>Inicializando el hardware</translation>
    </message>
    <message>
        <source>Calibrating power</source>
        <translation>Calibrando la potencia</translation>
    </message>
    <message>
        <source>Writing data</source>
        <translation>Escribiendo datos</translation>
    </message>
    <message>
        <source>Finalization</source>
        <translation>Finalizando</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Terminado</translation>
    </message>
    <message>
        <source>All files seems be ok</source>
        <translation>Todos los archivos parecen correctos</translation>
    </message>
    <message>
        <source>Verify ERROR</source>
        <translation>ERROR de verificación</translation>
    </message>
    <message>
        <source>Verify cancelled</source>
        <translation>Verificación cancelada</translation>
    </message>
    <message>
        <source>Erase the medium before burn.</source>
        <translation>Borre el disco antes de grabar.</translation>
    </message>
    <message>
        <source>Not enough free space on this medium</source>
        <translation>No hay suficiente espacio libre en este disco</translation>
    </message>
    <message>
        <source>Nothing was written.</source>
        <translation>No se ha escrito nada.</translation>
    </message>
    <message>
        <source>Write cancelled</source>
        <translation>Escritura cancelada</translation>
    </message>
    <message>
        <source>Recorder not available</source>
        <translation>Grabadora no disponible</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Error desconocido</translation>
    </message>
    <message>
        <source>No folder of the user&apos;s own to write it in</source>
        <translation>No hay ninguna carpeta propia del usuario donde escribirla</translation>
    </message>
    <message>
        <source>a UDF volume</source>
        <translation>un volumen UDF</translation>
    </message>
    <message>
        <source>an ISO 9660 volume</source>
        <translation>un volumen ISO 9660</translation>
    </message>
    <message>
        <source>data that is no ISO 9660 image</source>
        <translation>datos que no son una imagen ISO 9660</translation>
    </message>
    <message>
        <source>Size of folder to burn: %1 --&gt; Free space on this medium: %2</source>
        <translation>Tamaño de la carpeta: %1 --&gt; Espacio libre en este disco: %2</translation>
    </message>
    <message>
        <source>Not enough free space on this medium: the image takes %1 blocks, the medium has %2 free</source>
        <translation>No hay suficiente espacio libre en este disco: la imagen ocupa %1 bloques y el disco tiene %2 libres</translation>
    </message>
    <message>
        <source>The differing files are listed in %1
%2</source>
        <translation>Los archivos que difieren se enumeran en %1
%2</translation>
    </message>
    <message>
        <source>No list of the differing files could be written:
%1</source>
        <translation>No se pudo escribir ninguna lista de los archivos que difieren:
%1</translation>
    </message>
    <message>
        <source>Non medium in drive: %1</source>
        <translation>No hay disco en la unidad: %1</translation>
    </message>
    <message>
        <source>The tray of %1 is open: put the disc in and close it.</source>
        <translation>La bandeja de %1 está abierta: introduzca el disco y ciérrela.</translation>
    </message>
    <message>
        <source>The medium in %1 is blank: there is nothing on it to read.</source>
        <translation>El disco de %1 está vacío: no hay nada que leer en él.</translation>
    </message>
    <message>
        <source>The medium in %1 is closed: a write-once disc takes nothing more once it is closed.</source>
        <translation>El disco de %1 está finalizado: un disco de una sola escritura no admite nada más una vez finalizado.</translation>
    </message>
    <message>
        <source>The medium is closed: nothing can be added to it</source>
        <translation>El disco está finalizado: no se le puede añadir nada</translation>
    </message>
    <message>
        <source>The medium holds a bootable image (El Torito): a session added to it would leave it unbootable. Nothing was written</source>
        <translation>El disco contiene una imagen arrancable (El Torito): una sesión añadida la dejaría sin arranque. No se ha escrito nada</translation>
    </message>
    <message>
        <source>No usable medium in %1</source>
        <translation>No hay ningún disco utilizable en %1</translation>
    </message>
    <message>
        <source>The recorder %1 is in use by another program</source>
        <translation>La grabadora %1 está en uso por otro programa</translation>
    </message>
    <message>
        <source>The recorder %1 is in use</source>
        <translation>La grabadora %1 está en uso</translation>
    </message>
    <message>
        <source>The image file %1 is in use by another program</source>
        <translation>El archivo de imagen %1 está en uso por otro programa</translation>
    </message>
    <message>
        <source>%1 holds %2. Burning the image overwrites all of it. Overwrite it?</source>
        <translation>%1 contiene %2. Al grabar la imagen se sobrescribe todo. ¿Sobrescribirlo?</translation>
    </message>
    <message>
        <source>%1 holds %2 and is closed: an image needs a blank medium or an overwriteable one; erase it first</source>
        <translation>%1 contiene %2 y está finalizado: una imagen necesita un disco vacío o sobrescribible; bórrelo primero</translation>
    </message>
    <message>
        <source>%1 holds %2: an image needs a blank medium or an overwriteable one; erase it first</source>
        <translation>%1 contiene %2: una imagen necesita un disco vacío o sobrescribible; bórrelo primero</translation>
    </message>
    <message>
        <source>%1 holds %2</source>
        <translation>%1 contiene %2</translation>
    </message>
    <message>
        <source>The medium in %1 (%2)</source>
        <translation>El disco de %1 (%2)</translation>
    </message>
    <message>
        <source>The medium in %1</source>
        <translation>El disco de %1</translation>
    </message>
    <message>
        <source>The image file %1</source>
        <translation>El archivo de imagen %1</translation>
    </message>
    <message>
        <source>%1, volume &quot;%2&quot;</source>
        <translation>%1, volumen «%2»</translation>
    </message>
    <message>
        <source>1 session of %1 blocks (%2 MB)</source>
        <translation>1 sesión de %1 bloques (%2 MB)</translation>
    </message>
    <message>
        <source>%1 sessions of %2 blocks (%3 MB)</source>
        <translation>%1 sesiones de %2 bloques (%3 MB)</translation>
    </message>
    <message>
        <source>a UDF volume &quot;%1&quot;</source>
        <translation>un volumen UDF «%1»</translation>
    </message>
    <message>
        <source>an ISO 9660 volume &quot;%1&quot;</source>
        <translation>un volumen ISO 9660 «%1»</translation>
    </message>
    <message>
        <source>The medium in %1 cannot be erased: it is write-once</source>
        <translation>El disco de %1 no se puede borrar: es de una sola escritura</translation>
    </message>
</context>
</TS>
