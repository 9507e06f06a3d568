#include "engine/exportcontext.h"

namespace xpl {

namespace {
QStringList lines(std::initializer_list<const char *> texts)
{
    QStringList result;
    for (const char *text : texts)
        result << QString::fromUtf8(text);
    return result;
}

FieldDef text(const char *name, int size, const char *label = "", int width = 0)
{
    FieldDef field;
    field.name = QString::fromUtf8(name);
    field.type = FieldType::String;
    field.size = size;
    field.displayLabel = QString::fromUtf8(label);
    field.displayWidth = width;
    return field;
}

FieldDef dateTime(const char *name, const char *label, int width = 0)
{
    FieldDef field = text(name, 0, label, width);
    field.type = FieldType::DateTime;
    return field;
}

void declareQueries(ExportContext &c)
{
    c.qryRegiao.SQL =
        lines({"SELECT", "  CDREGIAO,", "  NMREGIAO", "FROM", "  REGIAO", "ORDER BY", "  CDREGIAO"});
    c.qryRegiao.setDeclaredFields({text("CDREGIAO", 3, "Código"), text("NMREGIAO", 30, "Nome")});

    c.qryPesqComp.SQL = lines(
        {"SELECT", "  COMPRADOR.CDOPERADOR,", "  OPERADOR.NMOPERADOR", "FROM", "  COMPRADOR,", "  OPERADOR",
         "WHERE", "  COMPRADOR.CDOPERADOR = OPERADOR.CDOPERADOR", "ORDER BY", "  COMPRADOR.CDOPERADOR"});
    c.qryPesqComp.setDeclaredFields({text("CDOPERADOR", 12, "Código", 14), text("NMOPERADOR", 40, "Nome")});

    // Central purchasing branch of the user's branch: its own code when it buys for itself.
    const QStringList centralGeneric = lines({
        "SELECT",
        "  CAST(NVLSTR(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) AS VARCHAR(4))  AS CDFILIAL,",
        "  FIL.NMFILIAL        AS NMFILIAL_CENTRAL",
        "FROM",
        "  FILIAL FIL,",
        "  FILIAL",
        "WHERE",
        "  FILIAL.CDFILIAL = :P_CDFILIAL      AND",
        "  NVLSTR(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) = FIL.CDFILIAL ",
    });
    c.qryCentralCmp.SQL = centralGeneric;
    c.qryCentralCmp.SQL_IB = centralGeneric;
    c.qryCentralCmp.SQL_ORACLE = lines({
        "SELECT",
        "  NVL(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) AS CDFILIAL,",
        "  FIL.NMFILIAL        AS NMFILIAL_CENTRAL",
        "FROM",
        "  FILIAL FIL,",
        "  FILIAL",
        "WHERE",
        "  FILIAL.CDFILIAL = :P_CDFILIAL      AND",
        "  NVL(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) = FIL.CDFILIAL ",
    });
    c.qryCentralCmp.SQL_MSSQL = lines({
        "SELECT",
        "  ISNULL(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) AS CDFILIAL,",
        "  FIL.NMFILIAL        AS NMFILIAL_CENTRAL",
        "FROM",
        "  FILIAL FIL,",
        "  FILIAL",
        "WHERE",
        "  FILIAL.CDFILIAL = :P_CDFILIAL      AND",
        "  ISNULL(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) = FIL.CDFILIAL ",
    });
    c.qryCentralCmp.setDeclaredFields({text("CDFILIAL", 2000), text("NMFILIAL_CENTRAL", 30)});

    declareRegionListQuery(c.qryRegiao_Lista);

    c.qryFilial.SQL =
        lines({"SELECT", "  CDFILIAL", "FROM", "  FILIAL", "WHERE", "  CDREGIAO = :P_CDREGIAO"});
    FieldDef branch = text("CDFILIAL", 4);
    branch.required = true;
    c.qryFilial.setDeclaredFields({branch});
}

void declareDataSets(ExportContext &c)
{
    c.cdsParamGeral.setDeclaredFields({text("IDSISDOS", 1)});
    c.cdsDiretorios.setDeclaredFields({text("CDPROGRAMA", 8), text("DSDIRETORIO", 100)});
    c.cdsPesqLista.setDeclaredFields({
        text("IDMARCADO", 1),
        text("NRSEQPRELIST", 10, "Nº da Lista", 13),
        text("DSPREVLIST", 50, "Observação"),
        dateTime("DTINIVALLIST", "Validade Inicial"),
        dateTime("DTFINVALLIST", "Validade Final"),
        dateTime("DTCOMPPREV", "Data", 21),
        text("CDOPERADOR", 12, "Operador", 15),
        text("NMOPERADOR", 40, "Nome do Operador"),
    });
}
} // namespace

void declareRegionListQuery(TADOIBQuery &query)
{
    // A picked code is found as a whole key: quoted, its quotes doubled and set off by commas, as
    // the key list writes it, inside the key list set off by commas ("SUL" is not "SU"). This is
    // exact for every code without a comma; a code holding one might also be found inside a
    // picked key that holds commas.
    const QStringList generic = lines({
        "SELECT",
        "  DISTINCT CDREGIAO",
        "FROM",
        "  FILIAL,",
        "  PARAM(:P_CDREGIAO) P_CDREGIAO",
        "WHERE",
        "   ((INSTR(',' || P_CDREGIAO.PARAM || ',', ',''' || REPLACE(CDREGIAO, '''', '''''') || ''',') <> 0) "
        "OR (:P_TCDREGIAO = 'T')) AND",
        "   CDREGIAO IS NOT NULL",
    });
    query.SQL = generic;
    query.SQL_IB = generic;
    query.SQL_ORACLE = lines({
        "SELECT",
        "  DISTINCT CDREGIAO",
        "FROM",
        "  FILIAL",
        "WHERE",
        "   ((INSTR(',' || :P_CDREGIAO || ',', ',''' || REPLACE(CDREGIAO, '''', '''''') || ''',') <> 0) "
        "OR (:P_TCDREGIAO = 'T')) AND",
        "   CDREGIAO IS NOT NULL",
    });
    query.SQL_MSSQL = lines({
        "SELECT",
        "  DISTINCT CDREGIAO",
        "FROM",
        "  FILIAL",
        "WHERE",
        "   ((CHARINDEX(',''' + REPLACE(CDREGIAO, '''', '''''') + ''',', ',' + :P_CDREGIAO + ',') <> 0) "
        "OR (:P_TCDREGIAO = 'T')) AND",
        "   CDREGIAO IS NOT NULL",
    });
    query.setDeclaredFields({text("CDREGIAO", 3)});
}

ExportContext::ExportContext(ExportScreen &exportScreen, TMessages &messages)
    : screen(exportScreen), msgPadrao(messages)
{
    netExportListPr.ThrowException = false;
    declareQueries(*this);
    declareDataSets(*this);
    tblU400.setTableName(QStringLiteral("U400.dbf"));
}

QString ExportContext::idSisDos() const
{
    return cdsParamGeral.isEmpty() ? QString() : cdsParamGeral.fieldAsString(QStringLiteral("IDSISDOS"));
}

} // namespace xpl
