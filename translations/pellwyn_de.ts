<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>TFormBurn</name>
    <message>
        <source>Compare: %1</source>
        <translation>Vergleich: %1</translation>
    </message>
    <message>
        <source>&amp;Recorder:</source>
        <translation>Lauf&amp;werk:</translation>
    </message>
    <message>
        <source>&amp;Folder to burn:</source>
        <translation>&amp;Quellordner:</translation>
    </message>
    <message>
        <source>&amp;Volume name:</source>
        <translation>&amp;Volume-Name:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>&amp;Erase</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>&amp;Burn</source>
        <translation>&amp;Brennen</translation>
    </message>
    <message>
        <source>Finali&amp;ze</source>
        <translation>&amp;Finalisieren</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>Abb&amp;rechen</translation>
    </message>
    <message>
        <source>F&amp;ull erase</source>
        <translation>Voll&amp;ständig</translation>
    </message>
    <message>
        <source>Verify files after burn</source>
        <translation>Dateien prüfen</translation>
    </message>
    <message>
        <source>Media Physically Blank</source>
        <translation>Medium physisch leer</translation>
    </message>
    <message>
        <source>Media Heuristically Blank</source>
        <translation>Medium heuristisch leer</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Info</translation>
    </message>
    <message>
        <source> (in use by another program)</source>
        <translation> (von einem anderen Programm belegt)</translation>
    </message>
    <message>
        <source>Click here for medium size refresh
Calculate the medium size new</source>
        <translation>Hier klicken, um die Größe des Mediums zu aktualisieren
Die Größe des Mediums neu berechnen</translation>
    </message>
    <message>
        <source>Determines if the current media is reported as physically blank by the drive.|Determines if the current media is reported as physically blank by the drive.</source>
        <translation>Zeigt an, ob das Laufwerk das eingelegte Medium als physisch leer meldet.|Zeigt an, ob das Laufwerk das eingelegte Medium als physisch leer meldet.</translation>
    </message>
    <message>
        <source>Attempts to determine if the media is blank using heuristics. Mainly for DVD+RW and DVD-RAM media.|Attempts to determine if the media is blank using heuristics. Mainly for DVD+RW and DVD-RAM media.</source>
        <translation>Versucht heuristisch festzustellen, ob das Medium leer ist. Vor allem für DVD+RW- und DVD-RAM-Medien.|Versucht heuristisch festzustellen, ob das Medium leer ist. Vor allem für DVD+RW- und DVD-RAM-Medien.</translation>
    </message>
    <message>
        <source>No text editor could be started to show it.</source>
        <translation>Es konnte kein Texteditor gestartet werden, um sie anzuzeigen.</translation>
    </message>
    <message>
        <source>Pellwyn CD/DVD version 1.0 beta 1</source>
        <translation>Pellwyn CD/DVD Version 1.0 Beta 1</translation>
    </message>
    <message>
        <source>Size of folder to burn: %1</source>
        <translation>Größe des Ordners: %1</translation>
    </message>
    <message>
        <source>Erasing cannot be cancelled. Close the window once the erase has ended?</source>
        <translation>Das Löschen kann nicht abgebrochen werden. Das Fenster schließen, sobald das Löschen beendet ist?</translation>
    </message>
    <message>
        <source>Formatting cannot be cancelled. Cancel the burn once the format has ended, and close the window then?</source>
        <translation>Das Formatieren kann nicht abgebrochen werden. Den Brennvorgang nach dem Formatieren abbrechen und dann das Fenster schließen?</translation>
    </message>
    <message>
        <source>A job is running. Cancel it, and close the window once the medium is safe?</source>
        <translation>Ein Vorgang läuft. Ihn abbrechen und das Fenster schließen, sobald das Medium sicher ist?</translation>
    </message>
    <message>
        <source>The window closes once the erase has ended.</source>
        <translation>Das Fenster schließt sich, sobald das Löschen beendet ist.</translation>
    </message>
    <message>
        <source>Cancelling once the format has ended; the window closes then.</source>
        <translation>Abbruch nach dem Formatieren; dann schließt sich das Fenster.</translation>
    </message>
    <message>
        <source>Cancelling; the window closes once the medium is safe.</source>
        <translation>Wird abgebrochen; das Fenster schließt sich, sobald das Medium sicher ist.</translation>
    </message>
    <message>
        <source>Pellwyn CD/DVD version 1.0 beta 1

Writes a folder to a CD, DVD or Blu-ray disc or to an image file, erases rewritable discs, and checks every burned file against its source.</source>
        <translation>Pellwyn CD/DVD Version 1.0 Beta 1

Brennt einen Ordner auf eine CD, DVD oder Blu-ray Disc oder in eine Abbilddatei, löscht wiederbeschreibbare Medien und vergleicht jede gebrannte Datei mit ihrer Quelle.</translation>
    </message>
    <message>
        <source>Burning a disc</source>
        <translation>Ein Medium wird gebrannt</translation>
    </message>
    <message>
        <source>Recorder: %1
%2.

Erasing it destroys all of it. Erase it?</source>
        <translation>Brenner: %1
%2.

Das Löschen vernichtet alle diese Daten. Löschen?</translation>
    </message>
    <message>
        <source>Erasing a disc</source>
        <translation>Ein Medium wird gelöscht</translation>
    </message>
    <message>
        <source>Select source tree</source>
        <translation>Quellordner auswählen</translation>
    </message>
    <message>
        <source>Verifying a disc</source>
        <translation>Ein Medium wird geprüft</translation>
    </message>
    <message>
        <source>Verify file: %1 from %2</source>
        <translation>Datei prüfen: %1 von %2</translation>
    </message>
    <message>
        <source>Browse for folder</source>
        <translation>Ordner auswählen</translation>
    </message>
    <message>
        <source>Size of folder to burn: %1 --&gt; %2</source>
        <translation>Größe des Ordners: %1 --&gt; %2</translation>
    </message>
    <message>
        <source>Erase complete. Free space on this medium: %1</source>
        <translation>Löschen abgeschlossen. Frei auf diesem Medium: %1</translation>
    </message>
    <message>
        <source>Erase complete.</source>
        <translation>Löschen abgeschlossen.</translation>
    </message>
    <message>
        <source>No folder or disc image: %1</source>
        <translation>Weder Ordner noch Abbilddatei: %1</translation>
    </message>
</context>
<context>
    <name>WindowText</name>
    <message>
        <source>Preparing disc image</source>
        <translation>Abbild wird vorbereitet</translation>
    </message>
    <message>
        <source>Erasing media</source>
        <translation>Medium wird gelöscht</translation>
    </message>
    <message>
        <source>Burn complete</source>
        <translation>Brennen abgeschlossen</translation>
    </message>
    <message>
        <source>SOURCE folder and target folder ERROR. Wrong file amount</source>
        <translation>FEHLER zwischen QUELL- und Zielordner. Falsche Anzahl von Dateien</translation>
    </message>
    <message>
        <source>Validating media</source>
        <translation>Medium wird geprüft</translation>
    </message>
    <message>
        <source>Formatting media</source>
        <translation>Medium wird formatiert</translation>
    </message>
    <message>
        <source>Intializing hardware</source>
        <translation>Hardware wird initialisiert</translation>
    </message>
    <message>
        <source>Calibrating power</source>
        <translation>Laserleistung wird kalibriert</translation>
    </message>
    <message>
        <source>Writing data</source>
        <translation>Daten werden geschrieben</translation>
    </message>
    <message>
        <source>Finalization</source>
        <translation>Abschließen</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Abgeschlossen</translation>
    </message>
    <message>
        <source>All files seems be ok</source>
        <translation>Alle Dateien scheinen in Ordnung zu sein</translation>
    </message>
    <message>
        <source>Verify ERROR</source>
        <translation>FEHLER bei der Prüfung</translation>
    </message>
    <message>
        <source>Verify cancelled</source>
        <translation>Prüfung abgebrochen</translation>
    </message>
    <message>
        <source>Erase the medium before burn.</source>
        <translation>Löschen Sie das Medium vor dem Brennen.</translation>
    </message>
    <message>
        <source>Not enough free space on this medium</source>
        <translation>Nicht genug freier Platz auf diesem Medium</translation>
    </message>
    <message>
        <source>Nothing was written.</source>
        <translation>Es wurde nichts geschrieben.</translation>
    </message>
    <message>
        <source>Write cancelled</source>
        <translation>Schreiben abgebrochen</translation>
    </message>
    <message>
        <source>Recorder not available</source>
        <translation>Brenner nicht verfügbar</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
    <message>
        <source>No folder of the user&apos;s own to write it in</source>
        <translation>Kein eigener Ordner des Benutzers, in den sie geschrieben werden könnte</translation>
    </message>
    <message>
        <source>a UDF volume</source>
        <translation>ein UDF-Volume</translation>
    </message>
    <message>
        <source>an ISO 9660 volume</source>
        <translation>ein ISO-9660-Volume</translation>
    </message>
    <message>
        <source>data that is no ISO 9660 image</source>
        <translation>Daten, die kein ISO-9660-Abbild sind</translation>
    </message>
    <message>
        <source>Size of folder to burn: %1 --&gt; Free space on this medium: %2</source>
        <translation>Größe des Ordners: %1 --&gt; Frei auf diesem Medium: %2</translation>
    </message>
    <message>
        <source>Not enough free space on this medium: the image takes %1 blocks, the medium has %2 free</source>
        <translation>Nicht genug freier Platz auf diesem Medium: Das Abbild braucht %1 Blöcke, das Medium hat %2 frei</translation>
    </message>
    <message>
        <source>The differing files are listed in %1
%2</source>
        <translation>Die abweichenden Dateien sind aufgeführt in %1
%2</translation>
    </message>
    <message>
        <source>No list of the differing files could be written:
%1</source>
        <translation>Es konnte keine Liste der abweichenden Dateien geschrieben werden:
%1</translation>
    </message>
    <message>
        <source>Non medium in drive: %1</source>
        <translation>Kein Medium im Laufwerk: %1</translation>
    </message>
    <message>
        <source>The tray of %1 is open: put the disc in and close it.</source>
        <translation>Die Schublade von %1 ist offen: Legen Sie das Medium ein und schließen Sie sie.</translation>
    </message>
    <message>
        <source>The medium in %1 is blank: there is nothing on it to read.</source>
        <translation>Das Medium in %1 ist leer: Darauf gibt es nichts zu lesen.</translation>
    </message>
    <message>
        <source>The medium in %1 is closed: a write-once disc takes nothing more once it is closed.</source>
        <translation>Das Medium in %1 ist abgeschlossen: Auf ein einmal beschreibbares Medium passt nach dem Abschließen nichts mehr.</translation>
    </message>
    <message>
        <source>The medium is closed: nothing can be added to it</source>
        <translation>Das Medium ist abgeschlossen: Es kann nichts mehr hinzugefügt werden</translation>
    </message>
    <message>
        <source>The medium holds a bootable image (El Torito): a session added to it would leave it unbootable. Nothing was written</source>
        <translation>Das Medium enthält ein startfähiges Abbild (El Torito): Eine hinzugefügte Sitzung würde es unstartbar machen. Es wurde nichts geschrieben</translation>
    </message>
    <message>
        <source>No usable medium in %1</source>
        <translation>Kein verwendbares Medium in %1</translation>
    </message>
    <message>
        <source>The recorder %1 is in use by another program</source>
        <translation>Der Brenner %1 wird von einem anderen Programm verwendet</translation>
    </message>
    <message>
        <source>The recorder %1 is in use</source>
        <translation>Der Brenner %1 wird verwendet</translation>
    </message>
    <message>
        <source>The image file %1 is in use by another program</source>
        <translation>Die Abbilddatei %1 wird von einem anderen Programm verwendet</translation>
    </message>
    <message>
        <source>%1 holds %2. Burning the image overwrites all of it. Overwrite it?</source>
        <translation>%1 enthält %2. Das Brennen des Abbilds überschreibt alles davon. Überschreiben?</translation>
    </message>
    <message>
        <source>%1 holds %2 and is closed: an image needs a blank medium or an overwriteable one; erase it first</source>
        <translation>%1 enthält %2 und ist abgeschlossen: Ein Abbild braucht ein leeres oder überschreibbares Medium; löschen Sie es zuerst</translation>
    </message>
    <message>
        <source>%1 holds %2: an image needs a blank medium or an overwriteable one; erase it first</source>
        <translation>%1 enthält %2: Ein Abbild braucht ein leeres oder überschreibbares Medium; löschen Sie es zuerst</translation>
    </message>
    <message>
        <source>%1 holds %2</source>
        <translation>%1 enthält %2</translation>
    </message>
    <message>
        <source>The medium in %1 (%2)</source>
        <translation>Das Medium in %1 (%2)</translation>
    </message>
    <message>
        <source>The medium in %1</source>
        <translation>Das Medium in %1</translation>
    </message>
    <message>
        <source>The image file %1</source>
        <translation>Die Abbilddatei %1</translation>
    </message>
    <message>
        <source>%1, volume &quot;%2&quot;</source>
        <translation>%1, Volume „%2“</translation>
    </message>
    <message>
        <source>1 session of %1 blocks (%2 MB)</source>
        <translation>1 Sitzung mit %1 Blöcken (%2 MB)</translation>
    </message>
    <message>
        <source>%1 sessions of %2 blocks (%3 MB)</source>
        <translation>%1 Sitzungen mit %2 Blöcken (%3 MB)</translation>
    </message>
    <message>
        <source>a UDF volume &quot;%1&quot;</source>
        <translation>ein UDF-Volume „%1“</translation>
    </message>
    <message>
        <source>an ISO 9660 volume &quot;%1&quot;</source>
        <translation>ein ISO-9660-Volume „%1“</translation>
    </message>
    <message>
        <source>The medium in %1 cannot be erased: it is write-once</source>
        <translation>Das Medium in %1 kann nicht gelöscht werden: Es ist nur einmal beschreibbar</translation>
    </message>
</context>
</TS>
