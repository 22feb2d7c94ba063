<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>TFormBurn</name>
    <message>
        <source>Compare: %1</source>
        <translation>Comparaison : %1</translation>
    </message>
    <message>
        <source>&amp;Recorder:</source>
        <translation>G&amp;raveur :</translation>
    </message>
    <message>
        <source>&amp;Folder to burn:</source>
        <translation>&amp;Dossier :</translation>
    </message>
    <message>
        <source>&amp;Volume name:</source>
        <translation>&amp;Volume :</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>&amp;Erase</source>
        <translation>&amp;Effacer</translation>
    </message>
    <message>
        <source>&amp;Burn</source>
        <translation>&amp;Graver</translation>
    </message>
    <message>
        <source>Finali&amp;ze</source>
        <translation>&amp;Finaliser</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Annuler</translation>
    </message>
    <message>
        <source>F&amp;ull erase</source>
        <translation>Effacer &amp;tout</translation>
    </message>
    <message>
        <source>Verify files after burn</source>
        <translation>Vérifier la gravure</translation>
    </message>
    <message>
        <source>Media Physically Blank</source>
        <translation>Vierge physiquement</translation>
    </message>
    <message>
        <source>Media Heuristically Blank</source>
        <translation>Vierge (heuristique)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>About</source>
        <translation>À propos</translation>
    </message>
    <message>
        <source> (in use by another program)</source>
        <translation> (utilisé par un autre programme)</translation>
    </message>
    <message>
        <source>Click here for medium size refresh
Calculate the medium size new</source>
        <translation>Cliquez ici pour actualiser la taille du support
Recalculer la taille du support</translation>
    </message>
    <message>
        <source>Determines if the current media is reported as physically blank by the drive.|Determines if the current media is reported as physically blank by the drive.</source>
        <translation>Indique si le lecteur signale le support actuel comme physiquement vierge.|Indique si le lecteur signale le support actuel comme physiquement vierge.</translation>
    </message>
    <message>
        <source>Attempts to determine if the media is blank using heuristics. Mainly for DVD+RW and DVD-RAM media.|Attempts to determine if the media is blank using heuristics. Mainly for DVD+RW and DVD-RAM media.</source>
        <translation>Tente de déterminer par heuristique si le support est vierge. Surtout pour les supports DVD+RW et DVD-RAM.|Tente de déterminer par heuristique si le support est vierge. Surtout pour les supports DVD+RW et DVD-RAM.</translation>
    </message>
    <message>
        <source>No text editor could be started to show it.</source>
        <translation>Aucun éditeur de texte n&apos;a pu être lancé pour l&apos;afficher.</translation>
    </message>
    <message>
        <source>Pellwyn CD/DVD version 1.0 beta 1</source>
        <translation>Pellwyn CD/DVD version 1.0 bêta 1</translation>
    </message>
    <message>
        <source>Size of folder to burn: %1</source>
        <translation>Taille du dossier à graver : %1</translation>
    </message>
    <message>
        <source>Erasing cannot be cancelled. Close the window once the erase has ended?</source>
        <translation>L&apos;effacement ne peut pas être annulé. Fermer la fenêtre une fois l&apos;effacement terminé ?</translation>
    </message>
    <message>
        <source>Formatting cannot be cancelled. Cancel the burn once the format has ended, and close the window then?</source>
        <translation>Le formatage ne peut pas être annulé. Annuler la gravure une fois le formatage terminé, puis fermer la fenêtre ?</translation>
    </message>
    <message>
        <source>A job is running. Cancel it, and close the window once the medium is safe?</source>
        <translation>Une opération est en cours. L&apos;annuler et fermer la fenêtre une fois le support hors de danger ?</translation>
    </message>
    <message>
        <source>The window closes once the erase has ended.</source>
        <translation>La fenêtre se fermera une fois l&apos;effacement terminé.</translation>
    </message>
    <message>
        <source>Cancelling once the format has ended; the window closes then.</source>
        <translation>Annulation une fois le formatage terminé ; la fenêtre se fermera alors.</translation>
    </message>
    <message>
        <source>Cancelling; the window closes once the medium is safe.</source>
        <translation>Annulation en cours ; la fenêtre se fermera une fois le support hors de danger.</translation>
    </message>
    <message>
        <source>Pellwyn CD/DVD version 1.0 beta 1

Writes a folder to a CD, DVD or Blu-ray disc or to an image file, erases rewritable discs, and checks every burned file against its source.</source>
        <translation>Pellwyn CD/DVD version 1.0 bêta 1

Grave un dossier sur un CD, un DVD ou un disque Blu-ray ou dans un fichier image, efface les disques réinscriptibles et compare chaque fichier gravé à sa source.</translation>
    </message>
    <message>
        <source>Burning a disc</source>
        <translation>Gravure d&apos;un disque</translation>
    </message>
    <message>
        <source>Recorder: %1
%2.

Erasing it destroys all of it. Erase it?</source>
        <translation>Graveur : %1
%2.

L&apos;effacement détruit toutes ces données. Effacer ?</translation>
    </message>
    <message>
        <source>Erasing a disc</source>
        <translation>Effacement d&apos;un disque</translation>
    </message>
    <message>
        <source>Select source tree</source>
        <translation>Choisir le dossier à graver</translation>
    </message>
    <message>
        <source>Verifying a disc</source>
        <translation>Vérification d&apos;un disque</translation>
    </message>
    <message>
        <source>Verify file: %1 from %2</source>
        <translation>Vérification du fichier %1 sur %2</translation>
    </message>
    <message>
        <source>Browse for folder</source>
        <translation>Choisir un dossier</translation>
    </message>
    <message>
        <source>Size of folder to burn: %1 --&gt; %2</source>
        <translation>Taille du dossier : %1 --&gt; %2</translation>
    </message>
    <message>
        <source>Erase complete. Free space on this medium: %1</source>
        <translation>Effacement terminé. Espace libre sur ce support : %1</translation>
    </message>
    <message>
        <source>Erase complete.</source>
        <translation>Effacement terminé.</translation>
    </message>
    <message>
        <source>No folder or disc image: %1</source>
        <translation>Ni dossier ni image disque : %1</translation>
    </message>
</context>
<context>
    <name>WindowText</name>
    <message>
        <source>Preparing disc image</source>
        <translation>Préparation de l&apos;image disque</translation>
    </message>
    <message>
        <source>Erasing media</source>
        <translation>Effacement du support</translation>
    </message>
    <message>
        <source>Burn complete</source>
        <translation>Gravure terminée</translation>
    </message>
    <message>
        <source>SOURCE folder and target folder ERROR. Wrong file amount</source>
        <translation>ERREUR entre le dossier SOURCE et le dossier cible. Nombre de fichiers incorrect</translation>
    </message>
    <message>
        <source>Validating media</source>
        <translation>Validation du support</translation>
    </message>
    <message>
        <source>Formatting media</source>
        <translation>Formatage du support</translation>
    </message>
    <message>
        <source>Intializing hardware</source>
        <translation>Initialisation du matériel</translation>
    </message>
    <message>
        <source>Calibrating power</source>
        <translation>Calibrage de la puissance</translation>
    </message>
    <message>
        <source>Writing data</source>
        <translation>Écriture des données</translation>
    </message>
    <message>
        <source>Finalization</source>
        <translation>Finalisation</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <source>All files seems be ok</source>
        <translation>Tous les fichiers semblent corrects</translation>
    </message>
    <message>
        <source>Verify ERROR</source>
        <translation>ERREUR de vérification</translation>
    </message>
    <message>
        <source>Verify cancelled</source>
        <translation>Vérification annulée</translation>
    </message>
    <message>
        <source>Erase the medium before burn.</source>
        <translation>Effacez le support avant de graver.</translation>
    </message>
    <message>
        <source>Not enough free space on this medium</source>
        <translation>Pas assez d&apos;espace libre sur ce support</translation>
    </message>
    <message>
        <source>Nothing was written.</source>
        <translation>Rien n&apos;a été écrit.</translation>
    </message>
    <message>
        <source>Write cancelled</source>
        <translation>Écriture annulée</translation>
    </message>
    <message>
        <source>Recorder not available</source>
        <translation>Graveur non disponible</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Erreur inconnue</translation>
    </message>
    <message>
        <source>No folder of the user&apos;s own to write it in</source>
        <translation>Aucun dossier personnel où l&apos;écrire</translation>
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
        <translation>des données qui ne sont pas une image ISO 9660</translation>
    </message>
    <message>
        <source>Size of folder to burn: %1 --&gt; Free space on this medium: %2</source>
        <translation>Taille du dossier : %1 --&gt; Espace libre sur ce support : %2</translation>
    </message>
    <message>
        <source>Not enough free space on this medium: the image takes %1 blocks, the medium has %2 free</source>
        <translation>Pas assez d&apos;espace libre sur ce support : l&apos;image occupe %1 blocs, le support en a %2 de libres</translation>
    </message>
    <message>
        <source>The differing files are listed in %1
%2</source>
        <translation>Les fichiers différents sont listés dans %1
%2</translation>
    </message>
    <message>
        <source>No list of the differing files could be written:
%1</source>
        <translation>Aucune liste des fichiers différents n&apos;a pu être écrite :
%1</translation>
    </message>
    <message>
        <source>Non medium in drive: %1</source>
        <translation>Aucun support dans le lecteur : %1</translation>
    </message>
    <message>
        <source>The tray of %1 is open: put the disc in and close it.</source>
        <translation>Le tiroir de %1 est ouvert : insérez le disque et fermez-le.</translation>
    </message>
    <message>
        <source>The medium in %1 is blank: there is nothing on it to read.</source>
        <translation>Le support dans %1 est vierge : il n&apos;y a rien à lire dessus.</translation>
    </message>
    <message>
        <source>The medium in %1 is closed: a write-once disc takes nothing more once it is closed.</source>
        <translation>Le support dans %1 est finalisé : un disque non réinscriptible n&apos;accepte plus rien une fois finalisé.</translation>
    </message>
    <message>
        <source>The medium is closed: nothing can be added to it</source>
        <translation>Le support est finalisé : rien ne peut plus y être ajouté</translation>
    </message>
    <message>
        <source>The medium holds a bootable image (El Torito): a session added to it would leave it unbootable. Nothing was written</source>
        <translation>Le support contient une image amorçable (El Torito) : une session ajoutée la rendrait non amorçable. Rien n&apos;a été écrit</translation>
    </message>
    <message>
        <source>No usable medium in %1</source>
        <translation>Aucun support utilisable dans %1</translation>
    </message>
    <message>
        <source>The recorder %1 is in use by another program</source>
        <translation>Le graveur %1 est utilisé par un autre programme</translation>
    </message>
    <message>
        <source>The recorder %1 is in use</source>
        <translation>Le graveur %1 est occupé</translation>
    </message>
    <message>
        <source>The image file %1 is in use by another program</source>
        <translation>Le fichier image %1 est utilisé par un autre programme</translation>
    </message>
    <message>
        <source>%1 holds %2. Burning the image overwrites all of it. Overwrite it?</source>
        <translation>%1 contient %2. La gravure de l&apos;image écrase tout cela. L&apos;écraser ?</translation>
    </message>
    <message>
        <source>%1 holds %2 and is closed: an image needs a blank medium or an overwriteable one; erase it first</source>
        <translation>%1 contient %2 et est finalisé : une image demande un support vierge ou réinscriptible ; effacez-le d&apos;abord</translation>
    </message>
    <message>
        <source>%1 holds %2: an image needs a blank medium or an overwriteable one; erase it first</source>
        <translation>%1 contient %2 : une image demande un support vierge ou réinscriptible ; effacez-le d&apos;abord</translation>
    </message>
    <message>
        <source>%1 holds %2</source>
        <translation>%1 contient %2</translation>
    </message>
    <message>
        <source>The medium in %1 (%2)</source>
        <translation>Le support dans %1 (%2)</translation>
    </message>
    <message>
        <source>The medium in %1</source>
        <translation>Le support dans %1</translation>
    </message>
    <message>
        <source>The image file %1</source>
        <translation>Le fichier image %1</translation>
    </message>
    <message>
        <source>%1, volume &quot;%2&quot;</source>
        <translation>%1, volume « %2 »</translation>
    </message>
    <message>
        <source>1 session of %1 blocks (%2 MB)</source>
        <translation>1 session de %1 blocs (%2 Mo)</translation>
    </message>
    <message>
        <source>%1 sessions of %2 blocks (%3 MB)</source>
        <translation>%1 sessions de %2 blocs (%3 Mo)</translation>
    </message>
    <message>
        <source>a UDF volume &quot;%1&quot;</source>
        <translation>un volume UDF « %1 »</translation>
    </message>
    <message>
        <source>an ISO 9660 volume &quot;%1&quot;</source>
        <translation>un volume ISO 9660 « %1 »</translation>
    </message>
    <message>
        <source>The medium in %1 cannot be erased: it is write-once</source>
        <translation>Le support dans %1 ne peut pas être effacé : il n&apos;est inscriptible qu&apos;une fois</translation>
    </message>
</context>
</TS>
