<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>TFormBurn</name>
    <message>
        <source>Compare: %1</source>
        <translation>Comparando: %1</translation>
    </message>
    <message>
        <source>&amp;Recorder:</source>
        <translation>&amp;Gravador:</translation>
    </message>
    <message>
        <source>&amp;Folder to burn:</source>
        <translation>&amp;Pasta:</translation>
    </message>
    <message>
        <source>&amp;Volume name:</source>
        <translation>&amp;Volume:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>&amp;Erase</source>
        <translation>&amp;Apagar</translation>
    </message>
    <message>
        <source>&amp;Burn</source>
        <translation>G&amp;ravar</translation>
    </message>
    <message>
        <source>Finali&amp;ze</source>
        <translation>&amp;Finalizar</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Cancelar</translation>
    </message>
    <message>
        <source>F&amp;ull erase</source>
        <translation>Apagar &amp;tudo</translation>
    </message>
    <message>
        <source>Verify files after burn</source>
        <translation>Verificar após gravar</translation>
    </message>
    <message>
        <source>Media Physically Blank</source>
        <translation>Mídia vazia (física)</translation>
    </message>
    <message>
        <source>Media Heuristically Blank</source>
        <translation>Mídia vazia (heurística)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Sobre</translation>
    </message>
    <message>
        <source> (in use by another program)</source>
        <translation> (em uso por outro programa)</translation>
    </message>
    <message>
        <source>Click here for medium size refresh
Calculate the medium size new</source>
        <translation>Clique aqui para atualizar o tamanho da mídia
Calcular de novo o tamanho da mídia</translation>
    </message>
    <message>
        <source>Determines if the current media is reported as physically blank by the drive.|Determines if the current media is reported as physically blank by the drive.</source>
        <translation>Indica se a unidade informa que a mídia atual está fisicamente vazia.|Indica se a unidade informa que a mídia atual está fisicamente vazia.</translation>
    </message>
    <message>
        <source>Attempts to determine if the media is blank using heuristics. Mainly for DVD+RW and DVD-RAM media.|Attempts to determine if the media is blank using heuristics. Mainly for DVD+RW and DVD-RAM media.</source>
        <translation>Tenta determinar por heurística se a mídia está vazia. Principalmente para mídias DVD+RW e DVD-RAM.|Tenta determinar por heurística se a mídia está vazia. Principalmente para mídias DVD+RW e DVD-RAM.</translation>
    </message>
    <message>
        <source>No text editor could be started to show it.</source>
        <translation>Nenhum editor de texto pôde ser aberto para mostrá-la.</translation>
    </message>
    <message>
        <source>Pellwyn CD/DVD version 1.0 beta 1</source>
        <translation>Pellwyn CD/DVD versão 1.0 beta 1</translation>
    </message>
    <message>
        <source>Size of folder to burn: %1</source>
        <translation>Tamanho da pasta a gravar: %1</translation>
    </message>
    <message>
        <source>Erasing cannot be cancelled. Close the window once the erase has ended?</source>
        <translation>O apagamento não pode ser cancelado. Fechar a janela quando o apagamento terminar?</translation>
    </message>
    <message>
        <source>Formatting cannot be cancelled. Cancel the burn once the format has ended, and close the window then?</source>
        <translation>A formatação não pode ser cancelada. Cancelar a gravação quando a formatação terminar e então fechar a janela?</translation>
    </message>
    <message>
        <source>A job is running. Cancel it, and close the window once the medium is safe?</source>
        <translation>Há uma operação em andamento. Cancelá-la e fechar a janela quando a mídia estiver segura?</translation>
    </message>
    <message>
        <source>The window closes once the erase has ended.</source>
        <translation>A janela será fechada quando o apagamento terminar.</translation>
    </message>
    <message>
        <source>Cancelling once the format has ended; the window closes then.</source>
        <translation>Cancelando quando a formatação terminar; então a janela será fechada.</translation>
    </message>
    <message>
        <source>Cancelling; the window closes once the medium is safe.</source>
        <translation>Cancelando; a janela será fechada quando a mídia estiver segura.</translation>
    </message>
    <message>
        <source>Pellwyn CD/DVD version 1.0 beta 1

Writes a folder to a CD, DVD or Blu-ray disc or to an image file, erases rewritable discs, and checks every burned file against its source.</source>
        <translation>Pellwyn CD/DVD versão 1.0 beta 1

Grava uma pasta em um CD, DVD ou disco Blu-ray ou em um arquivo de imagem, apaga discos regraváveis e compara cada arquivo gravado com o original.</translation>
    </message>
    <message>
        <source>Burning a disc</source>
        <translation>Gravando um disco</translation>
    </message>
    <message>
        <source>Recorder: %1
%2.

Erasing it destroys all of it. Erase it?</source>
        <translation>Gravador: %1
%2.

Apagar destrói todo o conteúdo. Apagar?</translation>
    </message>
    <message>
        <source>Erasing a disc</source>
        <translation>Apagando um disco</translation>
    </message>
    <message>
        <source>Select source tree</source>
        <translation>Selecionar a pasta a gravar</translation>
    </message>
    <message>
        <source>Verifying a disc</source>
        <translation>Verificando um disco</translation>
    </message>
    <message>
        <source>Verify file: %1 from %2</source>
        <translation>Verificando arquivo %1 de %2</translation>
    </message>
    <message>
        <source>Browse for folder</source>
        <translation>Escolher uma pasta</translation>
    </message>
    <message>
        <source>Size of folder to burn: %1 --&gt; %2</source>
        <translation>Tamanho da pasta: %1 --&gt; %2</translation>
    </message>
    <message>
        <source>Erase complete. Free space on this medium: %1</source>
        <translation>Apagamento concluído. Espaço livre nesta mídia: %1</translation>
    </message>
    <message>
        <source>Erase complete.</source>
        <translation>Apagamento concluído.</translation>
    </message>
    <message>
        <source>No folder or disc image: %1</source>
        <translation>Nem pasta nem imagem de disco: %1</translation>
    </message>
</context>
<context>
    <name>WindowText</name>
    <message>
        <source>Preparing disc image</source>
        <translation>Preparando a imagem de disco</translation>
    </message>
    <message>
        <source>Erasing media</source>
        <translation>Apagando a mídia</translation>
    </message>
    <message>
        <source>Burn complete</source>
        <translation>Gravação concluída</translation>
    </message>
    <message>
        <source>SOURCE folder and target folder ERROR. Wrong file amount</source>
        <translation>ERRO entre a pasta de ORIGEM e a pasta de destino. Quantidade de arquivos incorreta</translation>
    </message>
    <message>
        <source>Validating media</source>
        <translation>Validando a mídia</translation>
    </message>
    <message>
        <source>Formatting media</source>
        <translation>Formatando a mídia</translation>
    </message>
    <message>
        <source>Intializing hardware</source>
        <translation>Inicializando o hardware</translation>
    </message>
    <message>
        <source>Calibrating power</source>
        <translation>Calibrando a potência</translation>
    </message>
    <message>
        <source>Writing data</source>
        <translation>Gravando dados</translation>
    </message>
    <message>
        <source>Finalization</source>
        <translation>Finalizando</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Concluído</translation>
    </message>
    <message>
        <source>All files seems be ok</source>
        <translation>Todos os arquivos parecem corretos</translation>
    </message>
    <message>
        <source>Verify ERROR</source>
        <translation>ERRO na verificação</translation>
    </message>
    <message>
        <source>Verify cancelled</source>
        <translation>Verificação cancelada</translation>
    </message>
    <message>
        <source>Erase the medium before burn.</source>
        <translation>Apague a mídia antes de gravar.</translation>
    </message>
    <message>
        <source>Not enough free space on this medium</source>
        <translation>Não há espaço livre suficiente nesta mídia</translation>
    </message>
    <message>
        <source>Nothing was written.</source>
        <translation>Nada foi gravado.</translation>
    </message>
    <message>
        <source>Write cancelled</source>
        <translation>Gravação cancelada</translation>
    </message>
    <message>
        <source>Recorder not available</source>
        <translation>Gravador não disponível</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Erro desconhecido</translation>
    </message>
    <message>
        <source>No folder of the user&apos;s own to write it in</source>
        <translation>Nenhuma pasta do próprio usuário onde gravá-la</translation>
    </message>
    <message>
        <source>a UDF volume</source>
        <translation>um volume UDF</translation>
    </message>
    <message>
        <source>an ISO 9660 volume</source>
        <translation>um volume ISO 9660</translation>
    </message>
    <message>
        <source>data that is no ISO 9660 image</source>
        <translation>dados que não são uma imagem ISO 9660</translation>
    </message>
    <message>
        <source>Size of folder to burn: %1 --&gt; Free space on this medium: %2</source>
        <translation>Tamanho da pasta: %1 --&gt; Espaço livre nesta mídia: %2</translation>
    </message>
    <message>
        <source>Not enough free space on this medium: the image takes %1 blocks, the medium has %2 free</source>
        <translation>Não há espaço livre suficiente nesta mídia: a imagem ocupa %1 blocos e a mídia tem %2 livres</translation>
    </message>
    <message>
        <source>The differing files are listed in %1
%2</source>
        <translation>Os arquivos diferentes estão listados em %1
%2</translation>
    </message>
    <message>
        <source>No list of the differing files could be written:
%1</source>
        <translation>Não foi possível gravar uma lista dos arquivos diferentes:
%1</translation>
    </message>
    <message>
        <source>Non medium in drive: %1</source>
        <translation>Nenhuma mídia na unidade: %1</translation>
    </message>
    <message>
        <source>The tray of %1 is open: put the disc in and close it.</source>
        <translation>A bandeja de %1 está aberta: coloque o disco e feche-a.</translation>
    </message>
    <message>
        <source>The medium in %1 is blank: there is nothing on it to read.</source>
        <translation>A mídia em %1 está vazia: não há nada nela para ler.</translation>
    </message>
    <message>
        <source>The medium in %1 is closed: a write-once disc takes nothing more once it is closed.</source>
        <translation>A mídia em %1 está finalizada: um disco gravável uma só vez não aceita mais nada depois de finalizado.</translation>
    </message>
    <message>
        <source>The medium is closed: nothing can be added to it</source>
        <translation>A mídia está finalizada: nada pode ser adicionado a ela</translation>
    </message>
    <message>
        <source>The medium holds a bootable image (El Torito): a session added to it would leave it unbootable. Nothing was written</source>
        <translation>A mídia contém uma imagem inicializável (El Torito): uma sessão adicionada a deixaria não inicializável. Nada foi gravado</translation>
    </message>
    <message>
        <source>No usable medium in %1</source>
        <translation>Nenhuma mídia utilizável em %1</translation>
    </message>
    <message>
        <source>The recorder %1 is in use by another program</source>
        <translation>O gravador %1 está em uso por outro programa</translation>
    </message>
    <message>
        <source>The recorder %1 is in use</source>
        <translation>O gravador %1 está em uso</translation>
    </message>
    <message>
        <source>The image file %1 is in use by another program</source>
        <translation>O arquivo de imagem %1 está em uso por outro programa</translation>
    </message>
    <message>
        <source>%1 holds %2. Burning the image overwrites all of it. Overwrite it?</source>
        <translation>%1 contém %2. Gravar a imagem sobrescreve tudo isso. Sobrescrever?</translation>
    </message>
    <message>
        <source>%1 holds %2 and is closed: an image needs a blank medium or an overwriteable one; erase it first</source>
        <translation>%1 contém %2 e está finalizada: uma imagem precisa de uma mídia vazia ou regravável; apague-a primeiro</translation>
    </message>
    <message>
        <source>%1 holds %2: an image needs a blank medium or an overwriteable one; erase it first</source>
        <translation>%1 contém %2: uma imagem precisa de uma mídia vazia ou regravável; apague-a primeiro</translation>
    </message>
    <message>
        <source>%1 holds %2</source>
        <translation>%1 contém %2</translation>
    </message>
    <message>
        <source>The medium in %1 (%2)</source>
        <translation>A mídia em %1 (%2)</translation>
    </message>
    <message>
        <source>The medium in %1</source>
        <translation>A mídia em %1</translation>
    </message>
    <message>
        <source>The image file %1</source>
        <translation>O arquivo de imagem %1</translation>
    </message>
    <message>
        <source>%1, volume &quot;%2&quot;</source>
        <translation>%1, volume &quot;%2&quot;</translation>
    </message>
    <message>
        <source>1 session of %1 blocks (%2 MB)</source>
        <translation>1 sessão de %1 blocos (%2 MB)</translation>
    </message>
    <message>
        <source>%1 sessions of %2 blocks (%3 MB)</source>
        <translation>%1 sessões de %2 blocos (%3 MB)</translation>
    </message>
    <message>
        <source>a UDF volume &quot;%1&quot;</source>
        <translation>um volume UDF &quot;%1&quot;</translation>
    </message>
    <message>
        <source>an ISO 9660 volume &quot;%1&quot;</source>
        <translation>um volume ISO 9660 &quot;%1&quot;</translation>
    </message>
    <message>
        <source>The medium in %1 cannot be erased: it is write-once</source>
        <translation>A mídia em %1 não pode ser apagada: é gravável uma só vez</translation>
    </message>
</context>
</TS>
