<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>TFormBurn</name>
    <message>
        <source>Compare: %1</source>
        <translation>Confronto: %1</translation>
    </message>
    <message>
        <source>&amp;Recorder:</source>
        <translation>&amp;Unità:</translation>
    </message>
    <message>
        <source>&amp;Folder to burn:</source>
        <translation>&amp;Cartella:</translation>
    </message>
    <message>
        <source>&amp;Volume name:</source>
        <translation>&amp;Nome volume:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>&amp;Erase</source>
        <translation>Canc&amp;ella</translation>
    </message>
    <message>
        <source>&amp;Burn</source>
        <translation>&amp;Scrivi</translation>
    </message>
    <message>
        <source>Finali&amp;ze</source>
        <translation>&amp;Finalizza</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Annulla</translation>
    </message>
    <message>
        <source>F&amp;ull erase</source>
        <translation>Canc. &amp;totale</translation>
    </message>
    <message>
        <source>Verify files after burn</source>
        <translation>Verifica al termine</translation>
    </message>
    <message>
        <source>Media Physically Blank</source>
        <translation>Disco vuoto (fisico)</translation>
    </message>
    <message>
        <source>Media Heuristically Blank</source>
        <translation>Disco vuoto (euristico)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Chiudi</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Info</translation>
    </message>
    <message>
        <source> (in use by another program)</source>
        <translation> (in uso da un altro programma)</translation>
    </message>
    <message>
        <source>Click here for medium size refresh
Calculate the medium size new</source>
        <translation>Fare clic qui per aggiornare la dimensione del disco
Ricalcola la dimensione del disco</translation>
    </message>
    <message>
        <source>Determines if the current media is reported as physically blank by the drive.|Determines if the current media is reported as physically blank by the drive.</source>
        <translation>Indica se l&apos;unità segnala il disco attuale come fisicamente vuoto.|Indica se l&apos;unità segnala il disco attuale come fisicamente vuoto.</translation>
    </message>
    <message>
        <source>Attempts to determine if the media is blank using heuristics. Mainly for DVD+RW and DVD-RAM media.|Attempts to determine if the media is blank using heuristics. Mainly for DVD+RW and DVD-RAM media.</source>
        <translation>Tenta di stabilire in modo euristico se il disco è vuoto. Soprattutto per dischi DVD+RW e DVD-RAM.|Tenta di stabilire in modo euristico se il disco è vuoto. Soprattutto per dischi DVD+RW e DVD-RAM.</translation>
    </message>
    <message>
        <source>No text editor could be started to show it.</source>
        <translation>Non è stato possibile avviare un editor di testo per mostrarlo.</translation>
    </message>
    <message>
        <source>Pellwyn CD/DVD version 1.0 beta 1</source>
        <translation>Pellwyn CD/DVD versione 1.0 beta 1</translation>
    </message>
    <message>
        <source>Size of folder to burn: %1</source>
        <translation>Dimensione della cartella: %1</translation>
    </message>
    <message>
        <source>Erasing cannot be cancelled. Close the window once the erase has ended?</source>
        <translation>La cancellazione non può essere annullata. Chiudere la finestra al termine della cancellazione?</translation>
    </message>
    <message>
        <source>Formatting cannot be cancelled. Cancel the burn once the format has ended, and close the window then?</source>
        <translation>La formattazione non può essere annullata. Annullare la masterizzazione al termine della formattazione e poi chiudere la finestra?</translation>
    </message>
    <message>
        <source>A job is running. Cancel it, and close the window once the medium is safe?</source>
        <translation>È in corso un&apos;operazione. Annullarla e chiudere la finestra quando il disco è al sicuro?</translation>
    </message>
    <message>
        <source>The window closes once the erase has ended.</source>
        <translation>La finestra si chiuderà al termine della cancellazione.</translation>
    </message>
    <message>
        <source>Cancelling once the format has ended; the window closes then.</source>
        <translation>Annullamento al termine della formattazione; poi la finestra si chiuderà.</translation>
    </message>
    <message>
        <source>Cancelling; the window closes once the medium is safe.</source>
        <translation>Annullamento in corso; la finestra si chiuderà quando il disco sarà al sicuro.</translation>
    </message>
    <message>
        <source>Pellwyn CD/DVD version 1.0 beta 1

Writes a folder to a CD, DVD or Blu-ray disc or to an image file, erases rewritable discs, and checks every burned file against its source.</source>
        <translation>Pellwyn CD/DVD versione 1.0 beta 1

Masterizza una cartella su un CD, DVD o disco Blu-ray o in un file immagine, cancella i dischi riscrivibili e confronta ogni file masterizzato con il suo originale.</translation>
    </message>
    <message>
        <source>Burning a disc</source>
        <translation>Masterizzazione di un disco</translation>
    </message>
    <message>
        <source>Recorder: %1
%2.

Erasing it destroys all of it. Erase it?</source>
        <translation>Masterizzatore: %1
%2.

La cancellazione distrugge tutto il contenuto. Cancellare?</translation>
    </message>
    <message>
        <source>Erasing a disc</source>
        <translation>Cancellazione di un disco</translation>
    </message>
    <message>
        <source>Select source tree</source>
        <translation>Seleziona la cartella sorgente</translation>
    </message>
    <message>
        <source>Verifying a disc</source>
        <translation>Verifica di un disco</translation>
    </message>
    <message>
        <source>Verify file: %1 from %2</source>
        <translation>Verifica del file %1 di %2</translation>
    </message>
    <message>
        <source>Browse for folder</source>
        <translation>Scegli una cartella</translation>
    </message>
    <message>
        <source>Size of folder to burn: %1 --&gt; %2</source>
        <translation>Dimensione cartella: %1 --&gt; %2</translation>
    </message>
    <message>
        <source>Erase complete. Free space on this medium: %1</source>
        <translation>Cancellazione completata. Spazio libero sul disco: %1</translation>
    </message>
    <message>
        <source>Erase complete.</source>
        <translation>Cancellazione completata.</translation>
    </message>
    <message>
        <source>No folder or disc image: %1</source>
        <translation>Né cartella né immagine disco: %1</translation>
    </message>
</context>
<context>
    <name>WindowText</name>
    <message>
        <source>Preparing disc image</source>
        <translation>Preparazione dell&apos;immagine disco</translation>
    </message>
    <message>
        <source>Erasing media</source>
        <translation>Cancellazione del disco</translation>
    </message>
    <message>
        <source>Burn complete</source>
        <translation>Masterizzazione completata</translation>
    </message>
    <message>
        <source>SOURCE folder and target folder ERROR. Wrong file amount</source>
        <translation>ERRORE tra cartella SORGENTE e cartella di destinazione. Numero di file errato</translation>
    </message>
    <message>
        <source>Validating media</source>
        <translation>Convalida del disco</translation>
    </message>
    <message>
        <source>Formatting media</source>
        <translation>Formattazione del disco</translation>
    </message>
    <message>
        <source>Intializing hardware</source>
        <translation>Inizializzazione dell&apos;hardware</translation>
    </message>
    <message>
        <source>Calibrating power</source>
        <translation>Calibrazione della potenza</translation>
    </message>
    <message>
        <source>Writing data</source>
        <translation>Scrittura dei dati</translation>
    </message>
    <message>
        <source>Finalization</source>
        <translation>Finalizzazione</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completato</translation>
    </message>
    <message>
        <source>All files seems be ok</source>
        <translation>Tutti i file sembrano corretti</translation>
    </message>
    <message>
        <source>Verify ERROR</source>
        <translation>ERRORE di verifica</translation>
    </message>
    <message>
        <source>Verify cancelled</source>
        <translation>Verifica annullata</translation>
    </message>
    <message>
        <source>Erase the medium before burn.</source>
        <translation>Cancellare il disco prima di masterizzare.</translation>
    </message>
    <message>
        <source>Not enough free space on this medium</source>
        <translation>Spazio libero insufficiente su questo disco</translation>
    </message>
    <message>
        <source>Nothing was written.</source>
        <translation>Non è stato scritto nulla.</translation>
    </message>
    <message>
        <source>Write cancelled</source>
        <translation>Scrittura annullata</translation>
    </message>
    <message>
        <source>Recorder not available</source>
        <translation>Masterizzatore non disponibile</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Errore sconosciuto</translation>
    </message>
    <message>
        <source>No folder of the user&apos;s own to write it in</source>
        <translation>Nessuna cartella dell&apos;utente in cui scriverlo</translation>
    </message>
    <message>
        <source>a UDF volume</source>
        <translation>un volume UDF</translation>
    </message>
    <message>
        <source>an ISO 9660 volume</source>
        <translation>un volume ISO 9660</translation>
    </message>
    <message>
        <source>data that is no ISO 9660 image</source>
        <translation>dati che non sono un&apos;immagine ISO 9660</translation>
    </message>
    <message>
        <source>Size of folder to burn: %1 --&gt; Free space on this medium: %2</source>
        <translation>Dimensione cartella: %1 --&gt; Spazio libero sul disco: %2</translation>
    </message>
    <message>
        <source>Not enough free space on this medium: the image takes %1 blocks, the medium has %2 free</source>
        <translation>Spazio libero insufficiente su questo disco: l&apos;immagine occupa %1 blocchi, il disco ne ha %2 liberi</translation>
    </message>
    <message>
        <source>The differing files are listed in %1
%2</source>
        <translation>I file che differiscono sono elencati in %1
%2</translation>
    </message>
    <message>
        <source>No list of the differing files could be written:
%1</source>
        <translation>Non è stato possibile scrivere l&apos;elenco dei file che differiscono:
%1</translation>
    </message>
    <message>
        <source>Non medium in drive: %1</source>
        <translation>Nessun disco nell&apos;unità: %1</translation>
    </message>
    <message>
        <source>The tray of %1 is open: put the disc in and close it.</source>
        <translation>Il cassetto di %1 è aperto: inserire il disco e chiuderlo.</translation>
    </message>
    <message>
        <source>The medium in %1 is blank: there is nothing on it to read.</source>
        <translation>Il disco in %1 è vuoto: non c&apos;è nulla da leggere.</translation>
    </message>
    <message>
        <source>The medium in %1 is closed: a write-once disc takes nothing more once it is closed.</source>
        <translation>Il disco in %1 è finalizzato: un disco scrivibile una sola volta non accetta altro dopo la finalizzazione.</translation>
    </message>
    <message>
        <source>The medium is closed: nothing can be added to it</source>
        <translation>Il disco è finalizzato: non è possibile aggiungervi nulla</translation>
    </message>
    <message>
        <source>The medium holds a bootable image (El Torito): a session added to it would leave it unbootable. Nothing was written</source>
        <translation>Il disco contiene un&apos;immagine avviabile (El Torito): una sessione aggiunta la renderebbe non avviabile. Non è stato scritto nulla</translation>
    </message>
    <message>
        <source>No usable medium in %1</source>
        <translation>Nessun disco utilizzabile in %1</translation>
    </message>
    <message>
        <source>The recorder %1 is in use by another program</source>
        <translation>Il masterizzatore %1 è in uso da parte di un altro programma</translation>
    </message>
    <message>
        <source>The recorder %1 is in use</source>
        <translation>Il masterizzatore %1 è in uso</translation>
    </message>
    <message>
        <source>The image file %1 is in use by another program</source>
        <translation>Il file immagine %1 è in uso da parte di un altro programma</translation>
    </message>
    <message>
        <source>%1 holds %2. Burning the image overwrites all of it. Overwrite it?</source>
        <translation>%1 contiene %2. La masterizzazione dell&apos;immagine sovrascrive tutto. Sovrascrivere?</translation>
    </message>
    <message>
        <source>%1 holds %2 and is closed: an image needs a blank medium or an overwriteable one; erase it first</source>
        <translation>%1 contiene %2 ed è finalizzato: un&apos;immagine richiede un disco vuoto o sovrascrivibile; cancellarlo prima</translation>
    </message>
    <message>
        <source>%1 holds %2: an image needs a blank medium or an overwriteable one; erase it first</source>
        <translation>%1 contiene %2: un&apos;immagine richiede un disco vuoto o sovrascrivibile; cancellarlo prima</translation>
    </message>
    <message>
        <source>%1 holds %2</source>
        <translation>%1 contiene %2</translation>
    </message>
    <message>
        <source>The medium in %1 (%2)</source>
        <translation>Il disco in %1 (%2)</translation>
    </message>
    <message>
        <source>The medium in %1</source>
        <translation>Il disco in %1</translation>
    </message>
    <message>
        <source>The image file %1</source>
        <translation>Il file immagine %1</translation>
    </message>
    <message>
        <source>%1, volume &quot;%2&quot;</source>
        <translation>%1, volume «%2»</translation>
    </message>
    <message>
        <source>1 session of %1 blocks (%2 MB)</source>
        <translation>1 sessione di %1 blocchi (%2 MB)</translation>
    </message>
    <message>
        <source>%1 sessions of %2 blocks (%3 MB)</source>
        <translation>%1 sessioni di %2 blocchi (%3 MB)</translation>
    </message>
    <message>
        <source>a UDF volume &quot;%1&quot;</source>
        <translation>un volume UDF «%1»</translation>
    </message>
    <message>
        <source>an ISO 9660 volume &quot;%1&quot;</source>
        <translation>un volume ISO 9660 «%1»</translation>
    </message>
    <message>
        <source>The medium in %1 cannot be erased: it is write-once</source>
        <translation>Il disco in %1 non può essere cancellato: è scrivibile una sola volta</translation>
    </message>
</context>
</TS>
