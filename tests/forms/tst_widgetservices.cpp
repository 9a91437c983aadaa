// The support services that need a window: the date picker, the error box and the lookup dialog.
#include "DatePickerDialog.h"
#include "FormsFixture.h"
#include "LookupDialog.h"
#include "WidgetServices.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

using namespace oc;

namespace {

// Runs `act` on the modal dialog once it is up (the calls under test block until it closes).
template <typename Dialog> void whenShown(const std::function<void(Dialog*)>& act) {
    // The zero-delay timer puts the lambda on the event loop, so it runs inside the nested loop of
    // the modal dialog that the call under test opens. It does not fire beforehand. If the modal
    // widget found there is of another type, it is closed, so the blocking call returns and the
    // test's comparisons fail instead of waiting.
    QTimer::singleShot(0, [act] {
        // activeModalWidget() can be null, or a widget of another class; in both cases
        // qobject_cast yields null and the else branch decides.
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog) {
            act(dialog);
        } else if (QWidget* other = QApplication::activeModalWidget()) {
            other->close(); // never leave a test hanging on a box nobody answers
        }
    });
}

// Lookup entry used by most lookup tests: the window title, the view queried, and the shown
// columns. The first shown column, RAZON_SOCIAL, is the one the rows are ordered by, as the
// expected SQL in lookupQuery_data shows.
const LookupCatalogueEntry Suppliers{QStringLiteral("PROVEEDORES"),
                                     QStringLiteral("VT_PROVEEDORES"),
                                     {QStringLiteral("RAZON_SOCIAL"), QStringLiteral("CODIGO")}};

// Reads column 1 of every row in display order, which is CODIGO for the Suppliers entry. It
// assumes each row has an item in that column, since item() returns null for an empty cell.
QStringList shownCodes(const QTableWidget* table) {
    QStringList codes;
    for (int r = 0; r < table->rowCount(); ++r)
        codes << table->item(r, 1)->text();
    return codes;
}

} // namespace

// Every test function gets its own suite database in a fresh temporary directory, prepared by init
// and torn down by cleanup. Data-driven tests get a new one for each data row, because Qt calls
// init and cleanup around every row.
class TestWidgetServices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Called before each test function and each data row, so rows inserted by one lookupSearch row
    // never reach another.
    void init();
    void cleanup();
    void pickDate_data();
    void pickDate();
    void calendarLeavesRoomForItsTitle();
    void errorBox_data();
    void errorBox();
    void offScreenMessagesNeverBlock();
    void lookupQuery_data();
    void lookupQuery();
    void lookupFilter_data();
    void lookupFilter();
    void lookupSearch_data();
    void lookupSearch();
    void lookupOpensOnTheFieldsRow();
    void lookupChoice_data();
    void lookupChoice();
    void lookupOfMissingView();

private:
    // Held as a member so the database file lives as long as the test. Replacing it in the next
    // init destroys the previous directory, and that removes it unless cleanup turned auto-removal
    // off.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestWidgetServices::init() {
    // Reset before configuring, so the data session set up below is the one the code under test
    // reaches through Services.
    Services::reset();
    m_dir = std::make_unique<QTemporaryDir>();
    const QString database = octest::createSuiteDatabase(m_dir->path());
    DataSession& session = Services::dataSession();
    session.setDatabaseName(database);
    session.Open(true, 3, QString());
    // The test stops here if the suite database could not be opened, rather than failing later
    // inside a dialog.
    QVERIFY(session.IsOpen());
}

void TestWidgetServices::cleanup() {
    Services::reset();
    // A failed test keeps its directory and database file for inspection; a passing one is deleted
    // when m_dir is replaced or destroyed.
    m_dir->setAutoRemove(!QTest::currentTestFailed());
}

// seed is the field's text before picking, action what the test does in the dialog, opensOn the
// date the dialog must show first, and result the text written back. "5/3/2026" is read day first,
// so the dialog opens on 5 March and the text comes back zero-padded as "05/03/2026". The right
// arrow from 28/02/2026 lands on 01/03/2026.
void TestWidgetServices::pickDate_data() {
    QTest::addColumn<QString>("seed");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QDate>("opensOn");
    QTest::addColumn<QString>("result");
    QTest::newRow("opens on the field's date, Aceptar") << "5/3/2026"
                                                        << "accept" << QDate(2026, 3, 5) << "05/03/2026";
    QTest::newRow("next day with the arrow, Enter") << "28/02/2026"
                                                    << "right enter" << QDate(2026, 2, 28) << "01/03/2026";
    // Text with no date in it makes the dialog open on today, and accepting writes today back in
    // dd/MM/yyyy form.
    QTest::newRow("no date in the text: today")
        << "abc"
        << "accept" << QDate::currentDate() << QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    // Cancelling empties the text rather than leaving the seed in place.
    QTest::newRow("cancelled: empty") << "5/3/2026"
                                      << "cancel" << QDate(2026, 3, 5) << "";
}

void TestWidgetServices::pickDate() {
    QFETCH(QString, seed);
    QFETCH(QString, action);
    QFETCH(QDate, opensOn);
    QFETCH(QString, result);
    QDate opened;
    // Capturing by reference works because PickDate does not return until the dialog has closed,
    // so opened, action and the test's locals are still alive when the lambda runs.
    whenShown<DatePickerDialog>([&](DatePickerDialog* d) {
        opened = d->selectedDate();
        if (action == QLatin1String("cancel")) {
            QTest::keyClick(d, Qt::Key_Escape);
        } else if (action == QLatin1String("accept")) {
            d->findChild<QPushButton*>()->click(); // the first button: Aceptar
        } else {
            // The keys go to the calendar's day grid, a QTableView child of the calendar. The
            // arrow moves the selection one day, and Return there must both choose that day and
            // close the dialog.
            auto* days = d->calendar()->findChild<QTableView*>();
            QTest::keyClick(days, Qt::Key_Right);
            QTest::keyClick(days, Qt::Key_Return);
        }
    });
    WidgetUtilities utilities;
    QString text = seed;
    // PickDate takes the text by reference; the chosen date, or the empty string on cancel,
    // replaces the seed in place.
    utilities.PickDate(text);
    // opened was read before any key or click, so it is the date the dialog opened on, not the one
    // finally chosen.
    QCOMPARE(opened, opensOn);
    QCOMPARE(text, result);
}

void TestWidgetServices::calendarLeavesRoomForItsTitle() {
    // The dialog is shown for real and the window is awaited, so the sizes below are the laid-out
    // ones.
    DatePickerDialog dialog(QDate(2026, 9, 30));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A calendar alone is narrower than its title in a window manager's bold face.
    QVERIFY(dialog.calendar()->minimumSizeHint().width() <
            DatePickerDialog::titleWidthNeeded(dialog.windowTitle(), dialog.font()));
    // The first check proves the calendar alone would be too narrow, so this check passes only
    // because the dialog widens itself to the title's width.
    QVERIFY(dialog.width() >= DatePickerDialog::titleWidthNeeded(dialog.windowTitle(), dialog.font()));
}

// answer is the short askAboutError returns for the button pressed. Escape, given as an empty
// button text, returns 3, the same as Abortar.
void TestWidgetServices::errorBox_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("answer");
    QTest::newRow("Abortar") << "Abortar" << 3;
    QTest::newRow("Reintentar") << "Reintentar" << 4;
    QTest::newRow("Omitir") << "Omitir" << 5;
    QTest::newRow("Esc") << "" << 3;
}

void TestWidgetServices::errorBox() {
    QFETCH(QString, button);
    QFETCH(int, answer);
    QString shownText;
    // The box's text is captured before answering, so the assertions after the blocking call can
    // check what was shown.
    whenShown<QMessageBox>([&](QMessageBox* box) {
        shownText = box->text();
        if (button.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button)
                b->click();
    });
    // true asks for a box that is really shown. offScreenMessagesNeverBlock shows that the default
    // one is not interactive on the test platform.
    MessageBoxMessages messages(true);
    const short got =
        messages.askAboutError(ServiceError(ServiceError::DatabaseError, QStringLiteral("sin conexión"),
                                            QStringLiteral("DataSession")),
                               QStringLiteral("Cfg"));
    QCOMPARE(int(got), answer);
    // The shown text carries the error number DatabaseError produces, 3146, then the description,
    // and also the caller name passed as the second argument ("Cfg").
    QVERIFY(shownText.contains(QStringLiteral("Error 3146: sin conexión")));
    QVERIFY(shownText.contains(QStringLiteral("Cfg")));
}

// No whenShown is armed here, so if either call opened a box, the test would wait on it. Passing
// means showMessage returns at once and askAboutError answers 3 without asking.
void TestWidgetServices::offScreenMessagesNeverBlock() {
    MessageBoxMessages messages; // the off-screen platform of the tests: nobody could answer a box
    QVERIFY(!messages.interactive());
    messages.showMessage(QStringLiteral("Aviso"), QStringLiteral("texto"), UserMessages::Icon::Critical);
    QCOMPARE(int(messages.askAboutError(ServiceError(5, QStringLiteral("x")), QString())), 3);
}

// sql is the exact text buildLookupQuery must produce, and binds its placeholder values in order.
// An empty sql means the entry or return column must be refused with InvalidArgument. Each filter
// word becomes one parenthesised OR of cond over all shown columns. The groups are joined with
// AND, and the ORDER BY always uses the first shown column.
void TestWidgetServices::lookupQuery_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("returnColumn");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("sql"); // empty: refused
    QTest::addColumn<QVariantList>("binds");
    // Each column is cast to VARCHAR(255), wrapped in searchFoldedSql and compared with LIKE to a
    // bound value. '!' is the escape character, so a typed % or _ is matched as itself.
    const auto cond = [](const char* column) {
        return searchFoldedSql(QStringLiteral("CAST(%1 AS VARCHAR(255))").arg(column)) +
               " LIKE CAST(? AS VARCHAR(255)) ESCAPE '!'";
    };
    const QString either = "(" + cond("RAZON_SOCIAL") + " OR " + cond("CODIGO") + ")";
    const QString both = QStringLiteral(" WHERE ") + either;
    const QString base = QStringLiteral("SELECT RAZON_SOCIAL, CODIGO FROM VT_PROVEEDORES");
    const QStringList supplierColumns{"RAZON_SOCIAL", "CODIGO"};
    // A filter of only blanks adds no WHERE clause and binds nothing.
    QTest::newRow("no filter") << "VT_PROVEEDORES" << supplierColumns << "CODIGO"
                               << "  " << base + " ORDER BY RAZON_SOCIAL" << QVariantList{};
    // The quote travels only as a bound value, never as SQL text. The return column given in lower
    // case still matches CODIGO case-insensitively and is not selected twice.
    QTest::newRow("a quote is a bound value")
        << "VT_PROVEEDORES" << supplierColumns << "codigo"
        << "o'b" << base + both + " ORDER BY RAZON_SOCIAL" << QVariantList{"%o'b%", "%o'b%"};
    // Trace of "10%_!a*b": 1 and 0 stay, % becomes !%, _ becomes !_, ! becomes !!, a stays, *
    // becomes %, b stays. The result is wrapped in % on both sides and bound once per shown
    // column.
    QTest::newRow("LIKE signs literal, * any text") << "VT_PROVEEDORES" << supplierColumns << "CODIGO"
                                                    << "10%_!a*b" << base + both + " ORDER BY RAZON_SOCIAL"
                                                    << QVariantList{"%10!%!_!!a%b%", "%10!%!_!!a%b%"};
    // The blanks split " Casa  LÓPEZ " into two words, folded to "casa" and "lopez". Each word is
    // bound once per column, so two words over two columns give four binds.
    QTest::newRow("every word in some column; typed accents and capitals folded")
        << "VT_PROVEEDORES" << supplierColumns << "CODIGO"
        << " Casa  LÓPEZ " << base + both + " AND " + either + " ORDER BY RAZON_SOCIAL"
        << QVariantList{"%casa%", "%casa%", "%lopez%", "%lopez%"};
    // A return column that is not shown is appended after the shown columns, so shownColumns stays
    // 1 while columns holds two names.
    QTest::newRow("return column not shown is fetched")
        << "V_MA_ARTICULOS" << QStringList{"DESCRIPCION"} << "IDARTICULO"
        << ""
        << "SELECT DESCRIPCION, IDARTICULO FROM V_MA_ARTICULOS ORDER BY DESCRIPCION" << QVariantList{};
    // Both refusals reject text that is not a plain identifier: a table with "; DROP" and a return
    // column with spaces and SQL in it.
    QTest::newRow("table name that is not a name") << "VT_PROVEEDORES; DROP" << supplierColumns << "CODIGO"
                                                   << ""
                                                   << "" << QVariantList{};
    QTest::newRow("return column that is not a name")
        << "VT_PROVEEDORES" << supplierColumns << "CODIGO FROM x --"
        << ""
        << "" << QVariantList{};
}

void TestWidgetServices::lookupQuery() {
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    QFETCH(QString, returnColumn);
    QFETCH(QString, filter);
    QFETCH(QString, sql);
    QFETCH(QVariantList, binds);
    // The title "X" plays no part in the SQL; only the table and the columns reach the query.
    const LookupCatalogueEntry entry{QStringLiteral("X"), table, columns};
    try {
        const LookupQuery q = buildLookupQuery(entry, returnColumn, filter);
        // If a refusal was expected but a query came back, the generated SQL is printed with the
        // failure.
        QVERIFY2(!sql.isEmpty(), qPrintable(q.sql));
        QCOMPARE(q.sql, sql);
        QCOMPARE(q.bindValues, binds);
        QCOMPARE(q.shownColumns, int(columns.size()));
        // q.returnColumn is an index into q.columns, the full select list including any appended
        // return column.
        QVERIFY(q.columns[q.returnColumn].compare(returnColumn, Qt::CaseInsensitive) == 0);
    } catch (const ServiceError& e) {
        // On an unexpected refusal the error's description is printed; an expected refusal must
        // carry the InvalidArgument number.
        QVERIFY2(sql.isEmpty(), qPrintable(e.description()));
        QCOMPARE(e.number(), int(ServiceError::InvalidArgument));
    }
}

// The suite database has four suppliers, ordered by name as P001, P002, P004, P003. The filter
// searches every shown column, and * in what is typed stands for any text.
void TestWidgetServices::lookupFilter_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("codes"); // in the order of the first column
    QTest::newRow("everything") << "" << QStringList{"P001", "P002", "P004", "P003"};
    QTest::newRow("any letter case") << "BULON" << QStringList{"P002"};
    QTest::newRow("a quote") << "o'b" << QStringList{"P003"};
    // "%" finds only P004, so the sign is matched as a literal character, not as a LIKE wildcard.
    QTest::newRow("a percent sign is itself") << "%" << QStringList{"P004"};
    // "p00" appears in no name, so all four rows come back through the code column, still in name
    // order.
    QTest::newRow("the code column too") << "p00" << QStringList{"P001", "P002", "P004", "P003"};
    QTest::newRow("asterisk") << "a*sur" << QStringList{"P001"};
    QTest::newRow("nothing matches") << "zzz" << QStringList{};
}

void TestWidgetServices::lookupFilter() {
    QFETCH(QString, typed);
    QFETCH(QStringList, codes);
    // CODIGO is the column whose value the dialog hands back when a row is chosen.
    LookupDialog dialog(Suppliers, QStringLiteral("CODIGO"));
    dialog.load();
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("PROVEEDORES"));
    // All four rows are listed before anything is typed.
    QCOMPARE(shownCodes(dialog.table()).size(), 4);
    // keyClicks types one character at a time and the table refreshes as the text changes.
    // QTRY_COMPARE polls until the codes match or its timeout passes.
    QTest::keyClicks(dialog.filterBox(), typed);
    QTRY_COMPARE(shownCodes(dialog.table()), codes);
    // When no row matches, the status label must tell the user something instead of leaving an
    // empty table unexplained.
    if (codes.isEmpty())
        QVERIFY(!dialog.statusLabel()->text().isEmpty());
}

// Rows as buyers write them, accents and all, searched the way they type.
void TestWidgetServices::lookupSearch_data() {
    QTest::addColumn<QString>("table"); // "S": suppliers, "A": articles
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("codes"); // in the order of the first column
    QTest::newRow("no accent typed") << "S"
                                     << "lopez" << QStringList{"P005"};
    QTest::newRow("capitals and accents typed, none stored") << "S"
                                                             << "ACEROS DÉL" << QStringList{"P001"};
    QTest::newRow("ñ found as n") << "S"
                                  << "nandu" << QStringList{"P002"};
    QTest::newRow("two words in the same description, any order")
        << "A"
        << "tractor aceite" << QStringList{"A0003", "A0004"};
    QTest::newRow("one word in each column") << "A"
                                             << "a0005 hidraulico" << QStringList{"A0005"};
    QTest::newRow("one word nowhere") << "A"
                                      << "aceite camion" << QStringList{};
}

// Five supplier rows and articles with accents and mixed case are added, then searched through the
// dialog with folded, per-word matching. "tractor aceite" finds both descriptions holding both
// words in either order, listed by DESCRIPCION.
void TestWidgetServices::lookupSearch() {
    QFETCH(QString, table);
    QFETCH(QString, typed);
    QFETCH(QStringList, codes);
    {
        // A second connection, under its own name, writes straight into the same database file
        // that init opened through the data session.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("extra"));
        db.setDatabaseName(m_dir->filePath(QStringLiteral("suite.db")));
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Rows go into the MA_ tables; the test expects them to appear through the views the
        // lookup entries query.
        QVERIFY(q.exec(QStringLiteral("INSERT INTO MA_PROVEEDORES VALUES ('P005', 'Casa López', '30-5')")));
        QVERIFY(
            q.exec(QStringLiteral("INSERT INTO MA_ARTICULOS VALUES ('A0003', 'Aceite para tractor'), "
                                  "('A0004', 'Filtro de tractor, ACEITE'), ('A0005', 'Aceite hidráulico')")));
        db.close();
    }
    // The block above has already destroyed db and q. Qt wants no QSqlDatabase or query objects
    // left on a connection when removeDatabase is called.
    QSqlDatabase::removeDatabase(QStringLiteral("extra"));
    const LookupCatalogueEntry articles{QStringLiteral("ARTICULOS"),
                                        QStringLiteral("V_MA_ARTICULOS"),
                                        {QStringLiteral("DESCRIPCION"), QStringLiteral("IDARTICULO")}};
    // table picks the entry and its return column: "S" the suppliers with CODIGO, anything else
    // the articles with IDARTICULO.
    const bool suppliers = table == QLatin1String("S");
    LookupDialog dialog(suppliers ? Suppliers : articles,
                        suppliers ? QStringLiteral("CODIGO") : QStringLiteral("IDARTICULO"));
    dialog.load();
    dialog.show();
    dialog.filterBox()->setText(typed); // typed keys cannot carry accents in a test
    QTRY_COMPARE(shownCodes(dialog.table()), codes);
}

// The lookup opens on the row of the code in the field, with its columns named in words, and the
// widths stay put while the rows narrow.
void TestWidgetServices::lookupOpensOnTheFieldsRow() {
    // The fourth argument is the field's current value. " p003 " matches P003 despite the blanks
    // and the lower case, and the dialog opens with that row current and selected.
    LookupDialog dialog(Suppliers, QStringLiteral("CODIGO"), nullptr, QStringLiteral(" p003 "));
    dialog.load();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTableWidget* table = dialog.table();
    // Headers show the column names as words with accents, not the raw names RAZON_SOCIAL and
    // CODIGO.
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Razón social"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Código"));
    QCOMPARE(table->item(table->currentRow(), 1)->text(), QStringLiteral("P003"));
    QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
    // Exactly one row is selected, and it is the current one, so the highlighted row and the row
    // Enter would take agree.
    QCOMPARE(table->selectionModel()->selectedRows().first().row(), table->currentRow());

    // The width is read before filtering; narrowing the rows to P004 alone must not resize the
    // columns.
    const int width = table->columnWidth(0);
    QTest::keyClicks(dialog.filterBox(), QStringLiteral("pint"));
    QTRY_COMPARE(shownCodes(table), QStringList{"P004"});
    QCOMPARE(table->columnWidth(0), width);

    // Enter takes the row selected at the start.
    LookupDialog again(Suppliers, QStringLiteral("CODIGO"), nullptr, QStringLiteral("P003"));
    // Return is pressed in the filter box before anything is typed. It takes the row preselected
    // from the field's value, P003, not the first row, which is what lookupChoice gets without a
    // value.
    again.load();
    again.show();
    QTest::keyClick(again.filterBox(), Qt::Key_Return);
    QCOMPARE(again.chosenValue().value_or(QVariant()).toString(), QStringLiteral("P003"));
}

// Rows are in name order, P001, P002, P004, P003. chosen is the code expected back, or an invalid
// QVariant when the dialog must be rejected with no value.
void TestWidgetServices::lookupChoice_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QVariant>("chosen"); // invalid: cancelled
    QTest::newRow("Enter in the filter box: the first row") << "enter" << QVariant("P001");
    QTest::newRow("arrow down, Enter") << "down enter" << QVariant("P002");
    // Typing "brien" narrows the list to P003, and Return pressed at once, without waiting for the
    // refresh, must still take P003.
    QTest::newRow("typed then Enter at once") << "type enter" << QVariant("P003");
    // The double click lands on row 2, the third row, which is P004.
    QTest::newRow("double click") << "double click" << QVariant("P004");
    QTest::newRow("Esc") << "escape" << QVariant();
}

void TestWidgetServices::lookupChoice() {
    QFETCH(QString, how);
    QFETCH(QVariant, chosen);
    LookupDialog dialog(Suppliers, QStringLiteral("CODIGO"));
    dialog.load();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit* filter = dialog.filterBox();
    if (how == QLatin1String("down enter"))
        QTest::keyClick(filter, Qt::Key_Down);
    if (how == QLatin1String("type enter"))
        QTest::keyClicks(filter, QStringLiteral("brien"));
    // "down enter" and "type enter" also end with "enter", so this Return follows the step done
    // above for them.
    if (how.endsWith(QLatin1String("enter")))
        QTest::keyClick(filter, Qt::Key_Return);
    if (how == QLatin1String("double click")) {
        QTableWidget* table = dialog.table();
        // A single click first, so the row is selected before the double click chooses it.
        const QRect cell = table->visualItemRect(table->item(2, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    }
    if (how == QLatin1String("escape"))
        QTest::keyClick(filter, Qt::Key_Escape);
    // The dialog was opened with show(), not exec(). result() reports the code the dialog closed
    // with, Accepted or Rejected.
    QCOMPARE(dialog.result(), int(chosen.isValid() ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(dialog.chosenValue().has_value(), chosen.isValid());
    if (chosen.isValid())
        QCOMPARE(dialog.chosenValue()->toString(), chosen.toString());
}

// VT_CLIENTES is not in the suite database. Constructing the dialog does not fail; load() must
// throw a ServiceError whose description names the view.
void TestWidgetServices::lookupOfMissingView() {
    LookupDialog dialog(
        {QStringLiteral("CLIENTES"), QStringLiteral("VT_CLIENTES"), {QStringLiteral("CODIGO")}},
        QStringLiteral("CODIGO"));
    try {
        dialog.load();
        QFAIL("a view the database lacks must be refused");
    } catch (const ServiceError& e) {
        QVERIFY2(e.description().contains(QStringLiteral("VT_CLIENTES")), qPrintable(e.description()));
    }
}

OC_TEST_MAIN_WITH(QApplication, TestWidgetServices)
#include "tst_widgetservices.moc"
