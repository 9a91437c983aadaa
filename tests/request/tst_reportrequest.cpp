// The report request assembly without a window: what the form's controls hold against what the
// report engine receives.
#include "Doubles.h"
#include "FormFields.h"
#include "FormsFixture.h"
#include "ModGlobal.h"
#include "ReportRequest.h"

#include <QtTest>

#include <algorithm>

using namespace oc;

namespace {

// The expected order-type clause. Each comparison ends in a blank, which is why a following " AND
// " leaves two blanks before AND.
const QString OrderType = QStringLiteral(
    "TrimLeft(TrimRight({C_MV_CPTE.TC})) >= 'OC'  AND TrimLeft(TrimRight({C_MV_CPTE.TC})) <= 'OC' ");
// The DMR clause starts with a blank. After " AND " this gives two blanks, and when it stands
// alone it keeps the leading blank.
const QString DmrClause = QStringLiteral(" TRIM({C_MV_CPTEINSUMOS.NROFORM_DMR}) <> ''");
const QString Suppliers = QStringLiteral("TrimLeft(TrimRight({C_MV_CPTE.Proveedor})) >= 'P001'  AND "
                                         "TrimLeft(TrimRight({C_MV_CPTE.Proveedor})) <= 'P003' ");
const QString Articles = QStringLiteral("TrimLeft(TrimRight({C_MV_CPTEINSUMOS.IDARTICULO})) >= 'A0100'  AND "
                                        "TrimLeft(TrimRight({C_MV_CPTEINSUMOS.IDARTICULO})) <= 'A0110' ");
// Typed dates come out as zero-padded `Date(year,month,day)`: "1/02/2026" becomes
// `Date(2026,02,01)`.
const QString Dates =
    QStringLiteral("{C_MV_CPTE.Fecha} >= Date(2026,02,01)  AND {C_MV_CPTE.Fecha} <= Date(2026,02,28) ");
// The option formulas expected when the grouping and highlighting boxes are checked.
const QString Group = QStringLiteral("AgruparPorProveedor='-1'");
const QString Highlight = QStringLiteral("ResaltarGarantias='-1'");
const QStringList EmptyTexts = {{}, {}, {}, {}, {}, {}};

// Builds a `C_MV_CPTE` criterion in the same pipe-separated form that `describe` produces. The
// rows use type 7 with Fecha and 129 with text columns.
QString criterion(const QString& column, const QString& from, const QString& to, int type) {
    return QStringLiteral("{C_MV_CPTE.%1}|%2|%3|%4").arg(column, from, to).arg(type);
}
// Empty date and supplier criteria are still listed when their boxes are blank, so an empty range
// still yields a criterion.
const QString NoDates = criterion(QStringLiteral("Fecha"), {}, {}, 7);
const QString NoSuppliers = criterion(QStringLiteral("Proveedor"), {}, {}, 129);
const QString OrderTypeRange =
    criterion(QStringLiteral("TC"), QStringLiteral("OC"), QStringLiteral("OC"), 129);

// The same form for the article column, which belongs to the lines table rather than to
// `C_MV_CPTE`.
QString articles(const QString& from, const QString& to) {
    return QStringLiteral("{C_MV_CPTEINSUMOS.IDARTICULO}|%1|%2|129").arg(from, to);
}

// Flattens each criterion into one comparable string. A nonzero `NoTrim` or any `LogicalOperator`
// appends a marker, so such a criterion can never match an expected row.
QStringList describe(const QList<FilterCriterion>& criteria) {
    QStringList out;
    for (const FilterCriterion& c : criteria) {
        out << QStringLiteral("%1|%2|%3|%4").arg(c.FieldRef, c.FromText, c.ToText).arg(c.DataType);
        if (c.NoTrim != 0 || !c.LogicalOperator.isEmpty())
            out.last() += QStringLiteral("|unexpected NoTrim/LogicalOperator");
    }
    return out;
}

// texts by txtfields index: 0 Fecha_Desde, 1 Fecha_Hasta, 2 Proveedor_Hasta, 3 Proveedor_Desde,
// 4 Articulo_Desde, 5 Articulo_Hasta.
QStringList texts(const QString& dateFrom, const QString& dateTo, const QString& supplierFrom,
                  const QString& supplierTo, const QString& articleFrom = {}, const QString& articleTo = {}) {
    // Puts supplier "to" before supplier "from" to follow the txtfields index order. So `texts("",
    // "", "P001", "P003")` yields {"", "", "P003", "P001", "", ""}.
    return {dateFrom, dateTo, supplierTo, supplierFrom, articleFrom, articleTo};
}

} // namespace

class TestReportRequest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void formStates_data();
    void formStates();
    void orderTypeDoesNotSurviveIntoDmrRequest();
    void fieldsAreFoundByNameNotPosition();
    void missingFieldEndsTheRequest();

private:
    // Builds form inputs for one report option, six range texts and three checkbox values. The
    // boxes default to grouping and highlighting checked and detailed unchecked.
    ReportFormInputs inputs(int option, const QStringList& fieldTexts, int group = 1, int highlight = 1,
                            int detailed = 0);

    // Recreated in every `init`, so each test gets a fresh database and report folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Points into the messages object that `Services` owns after `init` hands it over. It is valid
    // only until the next `Services::reset`.
    octest::RecordingMessages* m_messages = nullptr;
};

// Services and globals are reset first so no test sees another's state. The program folder is the
// temporary folder, which is why `formStates` expects report files under `m_dir`. The recorder is
// installed before the session opens, so any message shown while opening is captured too.
void TestReportRequest::init() {
    Services::reset();
    resetModGlobal();
    m_dir = std::make_unique<QTemporaryDir>();
    const QString database = octest::createSuiteDatabase(m_dir->path());
    Services::setProgramFolder(m_dir->path());
    auto messages = std::make_unique<octest::RecordingMessages>();
    m_messages = messages.get();
    Services::set(std::move(messages));
    DataSession& session = Services::dataSession();
    session.setDatabaseName(database);
    session.Open(true, 3, QString());
    QVERIFY(session.IsOpen());
    // These globals supply the configuration table, station key and report connection that
    // `GenerateReport` reads.
    ModGlobal& g = modGlobal();
    g.ConfigTable = QStringLiteral("ta_configuracion");
    g.StationKey = QStringLiteral("PC1|ANA");
    g.ReportConnectionString = QStringLiteral("DSN=suite; UID=ana; PWD=s3creta");
}

// When a test fails, the temporary folder and its database are kept for inspection.
void TestReportRequest::cleanup() {
    Services::reset();
    m_dir->setAutoRemove(!QTest::currentTestFailed());
}

// Marks selected only the option definition whose index equals `option`. The others keep their
// tags unselected, matching the list the form shows.
ReportFormInputs TestReportRequest::inputs(int option, const QStringList& fieldTexts, int group,
                                           int highlight, int detailed) {
    ReportFormInputs in;
    for (const ReportOptionDefinition& o : reportOptionDefinitions())
        in.options.append({o.index == option, QString::fromUtf8(o.tag)});
    in.txtfields = rangeFieldTexts(fieldTexts);
    in.ChkAgrupaProveedor = group;
    in.ChkResaltaGarantias = highlight;
    in.ChkCumplimientoDetallado = detailed;
    in.TableAlias = QStringLiteral("C_MV_CPTE");
    return in;
}

// An empty rejection means the request is accepted. Otherwise the report name and formula are
// expected empty and the rejection text is shown to the operator.
void TestReportRequest::formStates_data() {
    QTest::addColumn<int>("option");
    QTest::addColumn<QStringList>("fieldTexts");
    QTest::addColumn<QList<int>>("boxes"); // grouping, highlighting, detailed
    QTest::addColumn<QString>("reportName");
    QTest::addColumn<QStringList>("criteria");
    QTest::addColumn<QStringList>("optionFormulas");
    QTest::addColumn<QString>("formula");
    QTest::addColumn<QString>("rejection");

    const QList<int> defaults{1, 1, 0};
    const QStringList both{Group, Highlight};
    // Empty date and supplier criteria plus the fixed OC order-type range, which the rows expect
    // wherever the order type applies.
    const QStringList threeCriteria{NoDates, NoSuppliers, OrderTypeRange};

    // Even with every range empty, the formula restricts orders to order type OC.
    QTest::newRow("orders, empty ranges: still only order type OC")
        << 0 << EmptyTexts << defaults << "RP_OC" << threeCriteria << both << OrderType << "";
    // The DMR report gets no order-type criterion. Its formula is the DMR clause alone.
    QTest::newRow("DMR, empty ranges: the clause alone, leading blank")
        << 1 << EmptyTexts << defaults << "RP_OC_DMR" << QStringList{NoDates, NoSuppliers} << both
        << DmrClause << "";
    QTest::newRow("DMR with a supplier range: two blanks after AND")
        << 1 << texts({}, {}, "P001", "P003") << defaults << "RP_OC_DMR"
        << QStringList{NoDates, criterion("Proveedor", "P001", "P003", 129)} << both
        << Suppliers + " AND " + DmrClause << "";
    // Supplier codes are trimmed before comparison, but date texts reach the criteria untrimmed.
    // The formula still reads them as dates.
    QTest::newRow("blanks around supplier codes dropped, around dates kept")
        << 0 << texts(" 1/02/2026", "28/2/2026 ", "  P001 ", " P003") << defaults << "RP_OC"
        << QStringList{criterion("Fecha", " 1/02/2026", "28/2/2026 ", 7),
                       criterion("Proveedor", "P001", "P003", 129), OrderTypeRange}
        << both << Dates + " AND " + Suppliers + " AND " + OrderType << "";
    QTest::newRow("detailed orders: its tag matches in any letter case and is handed on as it is")
        << 3 << EmptyTexts << defaults << "RP_OC_Det" << threeCriteria << both << OrderType << "";
    // The CORE invoice report gets only the grouping formula, with '0' for an unchecked box. It
    // has neither an order-type range nor a selection formula.
    QTest::newRow("CORE invoices: grouping only, unchecked is 0")
        << 2 << EmptyTexts << QList<int>{0, 1, 0} << "RP_OC_FCCore" << QStringList{NoDates, NoSuppliers}
        << QStringList{"AgruparPorProveedor='0'"} << ""
        << "";
    // Fulfilment receives one empty option formula in place of grouping and highlighting.
    QTest::newRow("fulfilment: one empty option formula")
        << 4 << EmptyTexts << defaults << "RP_OC_Cumplimiento" << threeCriteria << QStringList{""}
        << OrderType << "";
    QTest::newRow("detailed fulfilment: same criteria, other name")
        << 4 << EmptyTexts << QList<int>{1, 1, 1} << "RP_OC_Cumplimiento_Detallado" << threeCriteria
        << QStringList{""} << OrderType << "";
    QTest::newRow("detailed box means nothing outside the fulfilment report")
        << 0 << EmptyTexts << QList<int>{1, 1, 1} << "RP_OC" << threeCriteria << both << OrderType << "";
    // A greyed box, value 2, produces '0' exactly as unchecked does.
    QTest::newRow("greyed boxes count as unchecked")
        << 0 << EmptyTexts << QList<int>{2, 2, 0} << "RP_OC" << threeCriteria
        << QStringList{"AgruparPorProveedor='0'", "ResaltarGarantias='0'"} << OrderType << "";
    // The article range selects the lines' article, in every report that has lines.
    const QStringList articleRange{NoDates, NoSuppliers, articles("A0100", "A0110")};
    // Article bounds are trimmed. The article criterion comes before the order-type range, and its
    // clause before the order-type clause.
    QTest::newRow("orders: article range, trimmed, before the order type")
        << 0 << texts({}, {}, {}, {}, " A0100", "A0110 ") << defaults << "RP_OC"
        << articleRange + QStringList{OrderTypeRange} << both << Articles + " AND " + OrderType << "";
    QTest::newRow("DMR: article range, then the DMR clause")
        << 1 << texts({}, {}, {}, {}, "A0100", "A0110") << defaults << "RP_OC_DMR" << articleRange << both
        << Articles + " AND " + DmrClause << "";
    // A blank upper bound counts as empty, so only the >= comparison is written.
    QTest::newRow("detailed fulfilment: lower article bound alone")
        << 4 << texts({}, {}, {}, {}, "A0100", " ") << QList<int>{1, 1, 1} << "RP_OC_Cumplimiento_Detallado"
        << QStringList{NoDates, NoSuppliers, articles("A0100", ""), OrderTypeRange} << QStringList{""}
        << "TrimLeft(TrimRight({C_MV_CPTEINSUMOS.IDARTICULO})) >= 'A0100'  AND " + OrderType << "";
    // A refused request still leaves every criterion it built and its option formulas recorded,
    // while the report name and formula stay empty.
    QTest::newRow("reversed articles refused like suppliers")
        << 3 << texts({}, {}, {}, {}, "A0110", "A0100") << defaults << ""
        << QStringList{NoDates, NoSuppliers, articles("A0110", "A0100"), OrderTypeRange} << both << ""
        << "Desde Mayor que Hasta, Campo : {C_MV_CPTEINSUMOS.IDARTICULO}";
    // This report gets no article criterion. The range only reaches an option formula as "from a
    // to", with a quote doubled: "O'B" becomes 'O''B'.
    QTest::newRow("CORE invoices: the article range only named for the page header")
        << 2 << texts({}, {}, {}, {}, "A0100", "O'B") << defaults << "RP_OC_FCCore"
        << QStringList{NoDates, NoSuppliers} << QStringList{Group, "RangoArticulos='A0100 a O''B'"} << ""
        << "";
    QTest::newRow("CORE invoices: a reversed article range refused all the same")
        << 2 << texts({}, {}, {}, {}, "A0110", "A0100") << defaults << "" << QStringList{NoDates, NoSuppliers}
        << QStringList{Group, "RangoArticulos='A0110 a A0100'"} << ""
        << "Desde Mayor que Hasta, Campo : {C_MV_CPTEINSUMOS.IDARTICULO}";
    // A lone supplier bound containing '*' becomes a LIKE pattern with its quote doubled. It
    // remains one quoted literal.
    QTest::newRow("quote and wildcard in a supplier code stay one literal")
        << 0 << texts({}, {}, "O'B*", {}) << defaults << "RP_OC"
        << QStringList{NoDates, criterion("Proveedor", "O'B*", "", 129), OrderTypeRange} << both
        << "TrimLeft(TrimRight({C_MV_CPTE.Proveedor})) LIKE 'O''B*'  AND " + OrderType << "";
    QTest::newRow("reversed suppliers refused")
        << 0 << texts({}, {}, "P009", "P001") << defaults << ""
        << QStringList{NoDates, criterion("Proveedor", "P009", "P001", 129), OrderTypeRange} << both << ""
        << "Desde Mayor que Hasta, Campo : {C_MV_CPTE.Proveedor}";
    // 31/02/2026 is no real date, so the request stops at the date check.
    QTest::newRow("impossible date refused")
        << 1 << texts("31/02/2026", {}, {}, {}) << defaults << ""
        << QStringList{criterion("Fecha", "31/02/2026", "", 7), NoSuppliers} << both << ""
        << "Fecha Desde Incorrecta , Campo : {C_MV_CPTE.Fecha}";
    // The date messages have a blank before the comma, whereas the range messages above do not.
    QTest::newRow("reversed dates refused")
        << 2 << texts("28/02/2026", "01/02/2026", {}, {}) << defaults << ""
        << QStringList{criterion("Fecha", "28/02/2026", "01/02/2026", 7), NoSuppliers} << QStringList{Group}
        << ""
        << "Fecha Desde Mayor que Hasta , Campo : {C_MV_CPTE.Fecha}";
}

// One `GenerateReport` call per row. Extra formulas are handed over once with a count of 5 whether
// or not the request is refused.
void TestReportRequest::formStates() {
    QFETCH(int, option);
    QFETCH(QStringList, fieldTexts);
    QFETCH(QList<int>, boxes);
    QFETCH(QString, reportName);
    QFETCH(QStringList, criteria);
    QFETCH(QStringList, optionFormulas);
    QFETCH(QString, formula);
    QFETCH(QString, rejection);

    octest::FullRecordingEngine engine;
    QList<FilterCriterion> FilterCriteria;
    const ReportRequest request =
        GenerateReport(inputs(option, fieldTexts, boxes[0], boxes[1], boxes[2]), FilterCriteria, &engine);

    QCOMPARE(describe(FilterCriteria), criteria);
    QCOMPARE(engine.extraFormulas, QList<QStringList>{optionFormulas});
    QCOMPARE(engine.extraCounts, QList<qint32>{5});
    QCOMPARE(request.rejection, rejection);
    // On refusal the engine sees only `SetExtraFormulas`, and the operator sees the titled
    // message. Nothing is prepared or run.
    if (!rejection.isEmpty()) {
        QCOMPARE(m_messages->shown, QStringList{"Aviso al operador!!!|" + rejection});
        QCOMPARE(engine.log, QStringList{"SetExtraFormulas"});
        return;
    }
    QCOMPARE(m_messages->shown, QStringList{});
    QCOMPARE(engine.log, (QStringList{"SetExtraFormulas", "PrepareReport", "RunReport(20)"}));
    QCOMPARE(request.reportName, reportName);
    QCOMPARE(request.formula, formula);
    QCOMPARE(engine.preparations.size(), 1);
    const auto& p = engine.preparations.first();
    // The report file sits in the program folder, named after the chosen report, and the
    // connection comes from the globals set in `init`.
    QCOMPARE(p.file, m_dir->filePath(reportName + ".rpt"));
    QCOMPARE(p.parameters, QStringList{QString()});
    QCOMPARE(p.formula, formula);
    QCOMPARE(p.connection, QStringLiteral("DSN=suite; UID=ana; PWD=s3creta"));
    // Company data read now: trimmed, a quote doubled, a missing key leaves nothing between quotes.
    QCOMPARE(p.headers,
             (QVariantList{"Nombreempresa = 'Ferretería Ñandú S.A.'", "Localidad = 'Bahía Blanca'",
                           "Direccion = 'Av. O''Higgins 1450'", "CodigoPostal = '8000'", "Telefono = ''"}));
    QCOMPARE(p.extras, (QStringList{QString(), QString(), QString()}));
}

// The same criteria list is passed twice. The DMR call must replace its contents, so the
// order-type criterion from the first call is gone.
void TestReportRequest::orderTypeDoesNotSurviveIntoDmrRequest() {
    octest::FullRecordingEngine engine;
    QList<FilterCriterion> FilterCriteria;
    GenerateReport(inputs(0, texts({}, {}, "P001", "P003")), FilterCriteria, &engine);
    QCOMPARE(FilterCriteria.size(), 3);
    const ReportRequest dmr =
        GenerateReport(inputs(1, texts({}, {}, "P001", "P003")), FilterCriteria, &engine);
    QCOMPARE(describe(FilterCriteria), (QStringList{NoDates, criterion("Proveedor", "P001", "P003", 129)}));
    QCOMPARE(dmr.formula, Suppliers + " AND " + DmrClause);
}

// Reversing the field list leaves the formula unchanged, because each range is looked up by its
// field name.
void TestReportRequest::fieldsAreFoundByNameNotPosition() {
    octest::FullRecordingEngine engine;
    QList<FilterCriterion> FilterCriteria;
    ReportFormInputs in = inputs(0, texts("01/02/2026", "28/02/2026", "P001", "P003"));
    std::reverse(in.txtfields.begin(), in.txtfields.end());
    const ReportRequest request = GenerateReport(in, FilterCriteria, &engine);
    QCOMPARE(request.formula, Dates + " AND " + Suppliers + " AND " + OrderType);
}

// Without a Fecha_Desde field the request throws `InvalidArgument` before the engine is called,
// which is why the engine log stays empty.
void TestReportRequest::missingFieldEndsTheRequest() {
    octest::FullRecordingEngine engine;
    QList<FilterCriterion> FilterCriteria;
    ReportFormInputs in = inputs(0, EmptyTexts);
    in.txtfields.removeFirst(); // no box is bound to Fecha_Desde any more
    try {
        GenerateReport(in, FilterCriteria, &engine);
        QFAIL("a missing field must fail the request");
    } catch (const ServiceError& e) {
        QCOMPARE(e.number(), int(ServiceError::InvalidArgument));
    }
    QCOMPARE(engine.log, QStringList{});
}

OC_TEST_MAIN(TestReportRequest)
#include "tst_reportrequest.moc"
