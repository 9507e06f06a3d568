/*
 * Holds the export screen's message texts as constant data and hands them out as a new string list
 * on each call. The part before the first bar is the key by which engine code asks for a text, as
 * CopiaArquivos does with "DIR_N", so renaming a key here means changing its callers too.
 */
#include "engine/messagetable.h"

namespace xpl {

QStringList exportaListaPrMessages()
{
    // Long texts are split into adjacent literals that the compiler joins, so a comma decides
    // where an entry ends: dropping one would merge two messages into one. "ListaPreco" carries a
    // second bar inside its text, and the "%s" in "Exp_Regiao" and "Exp_Filial" is a placeholder
    // that must survive rewording.
    static const char *const entries[] = {
        "Regiao_Deve|Região deve ser informada.",
        "Nao_Ha_Filial|Não há filial cadastrada.",
        "DtIni_Deve|Data de validade inicial deve ser informada.",
        "DtFin_Deve|Data de validade final deve ser informada.",
        "DtIni_Me|Data de validade inicial deve ser menor ou igual a data de validade final.",
        "Dir_Deve|Diretório destino deve ser informado.",
        "Dir_Inv|Diretório não existe.",
        "NaoExporta|Não há dado(s) a serem exportado(s).",
        "ExportaOk|A exportação  foi realizada com sucesso.",
        "Imp_Erro|Relcionamento de imposto DOS/Windows não encontrado.",
        "FormPgto_Erro|Relacionamento de formas de pagamento DOS/Windows não encontrado.",
        "Coleta|Coleta",
        "ExportaOkComErro|A exportação da lista de preços foi concluída com erros.",
        "Not_File|Estrutura de arquivos de origem não encontrada.",
        "DBF_Incorreto|O arquivo usado para a exportação não pôde ser usado pelo sistema.",
        "Conf|Confirma operação?",
        "DIR_N|Diretório não pode ser utilizado.",
        "Subst_Arq|Já existe lista de preços exportada para o diretório informado. Deseja continuar?",
        "Filial|Filial",
        "Comp_N_Inf|Comprador deve ser informado.",
        "Comp_cad|Não há comprador cadastrado.",
        "Comprador|Comprador",
        "Exp_Preparando|Exportando Lista de Preços...",
        "Exp_Regiao|Exportando Lista de Preços para a Região %s...",
        "Nao_Ha_Regiao|Não há região cadastrada.",
        "Regiao|Região",
        "Exp_Filial|Copiando Lista de Preços para a Filial %s...",
        "ERRO_ZIP|Os dados para serem exportados não puderam ser compactados no servidor de aplicação para "
        "envio.\r\n",
        "ListaPreco|Lista de Preços|Não há lista de preços gerada para o filtro de região, data de validade "
        "e "
        "comprador.",
        "Lista_N_Inf|Lista de Preços deve ser informada.",
        "Download_Failure|Ocorreu uma falha na conexão FTP com o servidor.\r\nDeseja reconectar?",
    };
    QStringList lines;
    // Decoded as UTF-8 because the texts contain accented letters.
    for (const char *entry : entries)
        lines << QString::fromUtf8(entry);
    return lines;
}

} // namespace xpl
