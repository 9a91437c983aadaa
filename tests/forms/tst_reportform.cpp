// The report form as the user meets it: layout, tab order, limits, access keys, option rules, the
// toolbar commands with the engine calls they make, the field lookups and the load sequence.
#include "Doubles.h"
#include "FormsFixture.h"
#include "LookupDialog.h"
#include "ModGlobal.h"
#include "PravikBar.h"
#include "PurchaseOrderReportForm.h"
#include "ReportErrors.h"
#include "WidgetServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QtTest>

using namespace oc;

namespace {

// Thrown by the end-of-program hook where a test must stop the load as the real end would.
struct ProgramEnded {
    // Carries the status that was passed to the end-of-program hook, so the catching test can
    // compare it.
    int status;
};

// Stands in for the INI reader: it records every file and key read in the shared log and answers
// from values, so tests can check the order of reads and choose their results.
class LoggingIni : public IniFileImpl {
public:
    // Points at the test's m_log and must be set before the first read.
    QStringList* log = nullptr;
    QHash<QString, QString> values; // key -> value; other keys give the default
    QString ReadValue(const QString& file, const QString&, const QString& key,
                      const QVariant& defaultValue) override {
        *log << QStringLiteral("ReadValue(%1,%2)").arg(file, key);
        // The default is turned into text, so a non-string default comes back in its string form.
        return values.value(key, defaultValue.toString());
    }
};

// Replaces the date picker with a scripted answer and logs SetUpForm with the mode's type name and
// value, e.g. "SetUpForm(short 0)" as loadSequence expects, before running the real set-up.
class ScriptedUtilities : public WidgetUtilities {
public:
    QStringList* log = nullptr;
    QStringList pickSeeds; // what PickDate was given
    QString pickResult;    // what it hands back ("" = cancelled)
    // Records the text the picker was opened on, then overwrites it with the scripted result.
    void PickDate(QString& dateText) override {
        pickSeeds << dateText;
        dateText = pickResult;
    }
    void SetUpForm(QObject* form, const QVariant& mode) override {
        *log
            << QStringLiteral("SetUpForm(%1 %2)").arg(QString::fromLatin1(mode.typeName())).arg(mode.toInt());
        // The base set-up still runs, so the form is prepared as in the program.
        WidgetUtilities::SetUpForm(form, mode);
    }
};

// Logs each StyleForm call before the real styling, so loadSequence can place it in the load
// order.
class LoggingWorkstation : public WidgetWorkstation {
public:
    QStringList* log = nullptr;
    void StyleForm(QObject* form) override {
        *log << QStringLiteral("StyleForm");
        WidgetWorkstation::StyleForm(form);
    }
};

// Lookup double: it records the configuring calls and the table shown, and hands back a scripted
// result.
class ScriptedLookup : public LookupService {
public:
    QStringList calls;
    QVariant result; // invalid = cancelled
    std::function<void()> onShow;
    QVariant Result() override { return m_result; }
    void setConnectionString(const QString&) override {}
    QString ConnectionString() override { return {}; }
    // The catalogue path is only stored and given back.
    void setCatalogueFile(const QString& path) override { m_file = path; }
    QString CatalogueFile() override { return m_file; }
    void setEnabled(bool) override {}
    bool Enabled() override { return true; }
    void SetReturnField(const QString& column) override {
        calls << QStringLiteral("SetReturnField(%1)").arg(column);
    }
    void SetStartValue(const QString& value) override {
        calls << QStringLiteral("SetStartValue(%1)").arg(value);
    }
    // The table is recorded; the two strings passed by reference are left untouched.
    void ShowLookup(const QString& table, const QVariant&, QString&, QString&) override {
        calls << QStringLiteral("ShowLookup(%1)").arg(table);
        // Result reads as invalid while onShow runs, so code that inspects it during the dialog
        // sees a cancel; the scripted result is set only afterwards.
        m_result = QVariant();
        if (onShow)
            onShow();
        m_result = result;
    }

private:
    QVariant m_result;
    QString m_file;
};

// Changes key codes as a text field's key handling may: F2 becomes F5, F5 becomes F6, 'a' becomes
// 'A', 'x' is eaten.
class RewritingControlTools : public WidgetControlTools {
public:
    // After rewriting, the changed code is passed on to the real handling, so the toolbar sees the
    // new key.
    void HandleKeyDown(short& keyCode) override {
        if (keyCode == 0x71)
            keyCode = 0x74;
        else if (keyCode == 0x74)
            keyCode = 0x75;
        WidgetControlTools::HandleKeyDown(keyCode);
    }
    // A charCode of 0 after this call means the character was eaten; 'a' and 'x' are settled here
    // without the base handling, and every other character goes through it.
    void HandleKeyPress(QObject* box, short& charCode) override {
        if (charCode == 'a')
            charCode = 'A';
        else if (charCode == 'x')
            charCode = 0;
        else
            WidgetControlTools::HandleKeyPress(box, charCode);
    }
};

// Names the widget with application focus, or "(none)"; tests compare these names with objectName
// values such as "txtfields(0)".
QString focusName() {
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QStringLiteral("(none)");
}

} // namespace

// Drives the real form with its services swapped for recording doubles, which init sets up fresh
// for each test; each test builds its own form through loadForm or directly.
class TestReportForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void window();
    void initialState();
    void tabOrder_data();
    void tabOrder();
    void maximumLengths_data();
    void maximumLengths();
    void accessKeys();
    void optionClicks_data();
    void optionClicks();
    void commands_data();
    void commands();
    void closeEndsTheProgram();
    void failingCommandIsShown();
    void noRowsIsInformation();
    void refusedRangeFocusesItsField_data();
    void refusedRangeFocusesItsField();
    void lookups_data();
    void lookups();
    void consultarBeforeAnyFieldOpensTheDateFrom();
    void pickedDateIsRemembered();
    void lookupThatCannotRunIsShown_data();
    void lookupThatCannotRunIsShown();
    void keysReachTheToolbarAsChanged();
    void toolbarKeysWorkAnywhereOnce_data();
    void toolbarKeysWorkAnywhereOnce();
    void shownFormTakesTheFocus();
    void checkBoxesAreNotClipped();
    void enterMovesTheFocusOnce();
    void loadSequence();
    void sessionThatDoesNotOpenEndsBeforeTheWindow();
    void launchStringTooLongIsToldOnceAtStart();
    void icon_data();
    void icon();

private:
    // Creates the form on the fixture database and runs its load event.
    void loadForm(std::unique_ptr<ControlTools> controlTools = nullptr);
    void showForm();
    void clickOption(int index);
    // Returns the toolbar's button for a command key, so a test can click it as a user would.
    QToolButton* toolbarButton(const char* key) const {
        return qobject_cast<PravikBar*>(m_form->PravikBar1())->button(QString::fromLatin1(key));
    }

    // A fresh temporary folder for each test, which cleanup keeps on disk when the test failed.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_database;
    // Shared log written by the INI, utilities and workstation doubles and by the signal handlers
    // in loadSequence.
    QStringList m_log;
    // One entry per call of the end-of-program hook, so tests can count how often the program
    // would have ended and with what status.
    QList<int> m_endStatuses;
    // Raw pointers into services owned by Services, valid from init until Services::reset in
    // cleanup.
    octest::FullRecordingEngine* m_engine = nullptr;
    octest::RecordingMessages* m_messages = nullptr;
    ScriptedLookup* m_lookup = nullptr;
    ScriptedUtilities* m_utilities = nullptr;
    LoggingIni* m_ini = nullptr;
    // Destroyed first in cleanup, before the services it uses are reset.
    std::unique_ptr<PurchaseOrderReportForm> m_form;
};

void TestReportForm::init() {
    // Services and globals are reset first, so nothing set by the previous test carries over.
    Services::reset();
    resetModGlobal();
    m_log.clear();
    m_endStatuses.clear();
    m_dir = std::make_unique<QTemporaryDir>();
    // Each test gets its own suite database, so the damage done in lookupThatCannotRunIsShown
    // reaches no other test.
    m_database = octest::createSuiteDatabase(m_dir->path());
    Services::setProgramFolder(m_dir->path());
    // The hook records the status instead of ending the process, so a close or Escape can be
    // checked while the run goes on.
    setEndProgramHandler([this](int status) { m_endStatuses << status; });

    auto engine = std::make_unique<octest::FullRecordingEngine>();
    // Each double's raw pointer is taken before ownership moves to Services, so tests can script
    // and inspect it afterwards.
    m_engine = engine.get();
    Services::set(std::move(engine));
    auto messages = std::make_unique<octest::RecordingMessages>();
    m_messages = messages.get();
    Services::set(std::move(messages));
    auto lookup = std::make_unique<ScriptedLookup>();
    m_lookup = lookup.get();
    Services::set(std::move(lookup));
    auto utilities = std::make_unique<ScriptedUtilities>();
    utilities->log = &m_log;
    m_utilities = utilities.get();
    Services::set(std::move(utilities));
    auto workstation = std::make_unique<LoggingWorkstation>();
    workstation->log = &m_log;
    Services::set(std::move(workstation));
    auto ini = std::make_unique<LoggingIni>();
    ini->log = &m_log;
    m_ini = ini.get();
    Services::set(std::move(ini));
    // A launch string on the fixture database with no server key; some tests replace it before
    // loading.
    modGlobal().CommandLine = QStringLiteral("@DbName=%1; @Usuario=ana; @Password=s3creta;").arg(m_database);
}

void TestReportForm::cleanup() {
    // The form goes before the services it uses.
    m_form.reset();
    Services::reset();
    // An empty handler clears the hook, so no later test records into this object.
    setEndProgramHandler({});
    // A failed test leaves its folder, database included, for inspection.
    m_dir->setAutoRemove(!QTest::currentTestFailed());
}

void TestReportForm::loadForm(std::unique_ptr<ControlTools> controlTools) {
    // The control tools are installed last, just before the form is built, so a test can pass in
    // its own key handling; the default is WidgetControlTools.
    Services::set(controlTools ? std::move(controlTools) : std::make_unique<WidgetControlTools>());
    m_form = std::make_unique<PurchaseOrderReportForm>();
    m_form->load();
}

void TestReportForm::showForm() {
    m_form->show();
    m_form->activateWindow();
    // Waits until the window is active, so that focus and key events reach it.
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestReportForm::clickOption(int index) {
    // The click lands 6 pixels from the left at half the button's height; OptTipo(2) is 495 twips
    // tall, so a fixed y would not suit every option.
    QTest::mouseClick(m_form->OptTipo(index), Qt::LeftButton, {},
                      QPoint(6, m_form->OptTipo(index)->height() / 2));
}

// Each row is tagged with a widget's objectName, and the test finds the widget by that tag.
void TestReportForm::layout_data() {
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("tabIndex");
    QTest::addColumn<int>("maxLength"); // 0: not a text box
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("fieldName");

    const QString form = QStringLiteral("PurchaseOrderReportForm");
    // The lambda's defaults fill the columns that a widget other than a text box leaves empty:
    // maxLength 0, no tag, no field.
    auto row = [](const char* name, const QString& parent, int l, int t, int w, int h, const QString& caption,
                  int tab, int maxLength = 0, const QString& tag = {}, const QString& field = {}) {
        QTest::newRow(name) << parent << QRect(l, t, w, h) << caption << tab << maxLength << tag << field;
    };
    row("PravikBar1", form, 0, 0, 7935, 615, "", 24);
    row("ChkResaltaGarantias", form, 120, 2760, 4455, 195, "Resaltar Ordenes de Compra en Garantía", 15);
    row("ChkAgrupaProveedor", form, 120, 2520, 4455, 195, "Agrupar por &Proveedor", 14);
    row("FrmTipoRep", form, 5040, 600, 2895, 2535, "Tipo de Reporte", 1);
    row("Frame1", form, 0, 600, 4935, 615, "Fecha", 0);
    row("Frame2", form, 0, 1200, 4935, 615, "Proveedor", 8);
    row("Frame3", form, 0, 1800, 4935, 615, "Articulo", 18);
    // The options are listed in their order on screen, with OptTipo(3) second, between indexes 0
    // and 1.
    row("OptTipo(0)", "FrmTipoRep", 120, 240, 2655, 255, "Ordenes de Compra", 13, 0, "RP_OC");
    row("OptTipo(3)", "FrmTipoRep", 120, 600, 2655, 255, "Ordenes de Compra (Detallado)", 16, 0, "RP_OC_Det");
    row("OptTipo(1)", "FrmTipoRep", 120, 960, 2655, 255, "Reporte de DMR's", 2, 0, "RP_OC_DMR");
    row("OptTipo(2)", "FrmTipoRep", 120, 1320, 2655, 495,
        "Facturas CORE pendientes de Recibir Nota de Crédito.", 3, 0, "RP_OC_FCCore");
    row("OptTipo(4)", "FrmTipoRep", 120, 1920, 2655, 255, "Estado de Cumplimiento de OC", 17, 0,
        "RP_OC_Cumplimiento");
    row("ChkCumplimientoDetallado", "FrmTipoRep", 960, 2160, 1695, 195, "&Detallado", 23);
    row("Label1(0)", "Frame1", 120, 240, 1335, 255, "Desde", 6);
    row("txtfields(0)", "Frame1", 840, 240, 1095, 285, "", 4, 10, "FECHA", "Fecha_Desde");
    row("Label1(1)", "Frame1", 2640, 240, 1335, 255, "Hasta", 7);
    row("txtfields(1)", "Frame1", 3240, 240, 1095, 285, "", 5, 10, "FECHA", "Fecha_Hasta");
    row("Label1(3)", "Frame2", 120, 240, 1335, 255, "Desde", 12);
    // Supplier Desde is index 3 and Hasta index 2, the reverse of the date and article pairs;
    // later tests rely on this.
    row("txtfields(3)", "Frame2", 840, 240, 1575, 285, "", 10, 15, "VT_PROVEEDORES", "Proveedor_Desde");
    row("Label1(2)", "Frame2", 2640, 240, 1335, 255, "Hasta", 11);
    row("txtfields(2)", "Frame2", 3240, 240, 1575, 285, "", 9, 15, "VT_PROVEEDORES", "Proveedor_Hasta");
    row("Label1(4)", "Frame3", 120, 240, 1335, 255, "Desde", 21);
    row("txtfields(4)", "Frame3", 840, 240, 1575, 285, "", 19, 15, "V_MA_ARTICULOS", "Articulo_Desde");
    row("Label1(5)", "Frame3", 2640, 240, 1335, 255, "Hasta", 22);
    row("txtfields(5)", "Frame3", 3240, 240, 1575, 285, "", 20, 15, "V_MA_ARTICULOS", "Articulo_Hasta");
}

void TestReportForm::layout() {
    QFETCH(QString, parent);
    QFETCH(QRect, twips);
    QFETCH(QString, caption);
    QFETCH(int, tabIndex);
    QFETCH(int, maxLength);
    QFETCH(QString, tag);
    QFETCH(QString, fieldName);

    // Built without load, so only what the constructor lays out is checked.
    PurchaseOrderReportForm form;
    // At 15 twips per pixel, 1500 twips are 100 pixels, so each rectangle below is divided by 15.
    QCOMPARE(form.pixels(1500), 100); // the off-screen platform has 96 logical dots per inch
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    auto* w = form.findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(w->parentWidget()->objectName(), parent);
    // E.g. txtfields(0) at 840,240 sized 1095x285 twips is expected at 56,16 sized 73x19 pixels
    // (integer division).
    QCOMPARE(w->geometry(), QRect(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15));
    QCOMPARE(w->property("TabIndex").toInt(), tabIndex);
    QString shown;
    // The caption is read according to the widget's kind; line breaks in a button caption become
    // spaces, so the two-line OptTipo(2) caption compares as one line.
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        shown = b->text().replace(QLatin1Char('\n'), QLatin1Char(' '));
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        shown = g->title();
    else if (auto* l = qobject_cast<QLabel*>(w))
        shown = l->text();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        shown = e->text();
    QCOMPARE(shown, caption);
    QCOMPARE(w->property("Tag").toString(), tag);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        QCOMPARE(e->maxLength(), maxLength);
        QCOMPARE(w->property("DataField").toString(), fieldName);
    } else {
        QCOMPARE(maxLength, 0);
    }
    // Members of the control arrays carry their index, and the text boxes lie above their labels.
    const qsizetype open = name.indexOf(QLatin1Char('('));
    if (open > 0) {
        // Only the single character after "(" is read, which covers the indexes 0 to 5 used here.
        QCOMPARE(w->property("Index").toInt(), name.mid(open + 1, 1).toInt());
        if (name.startsWith(QLatin1String("Label1"))) {
            const int index = w->property("Index").toInt();
            const QObjectList siblings = w->parentWidget()->children();
            // Each label's text box must come later among the frame's children, which stacks it
            // above the label.
            QVERIFY(siblings.indexOf(form.txtfields(index)) > siblings.indexOf(w));
        }
    }
}

// Built without load: checks the title, a fixed size and that the close box is the only one
// offered.
void TestReportForm::window() {
    PurchaseOrderReportForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Reporte de Ordenes de Compra"));
    QCOMPARE(form.size(), QSize(531, 212));
    // Equal minimum and maximum sizes keep the window from being resized.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
}

void TestReportForm::initialState() {
    loadForm();
    QVERIFY(m_form->OptTipo(0)->isChecked());
    for (int i = 1; i < 5; ++i)
        QVERIFY(!m_form->OptTipo(i)->isChecked());
    QVERIFY(m_form->ChkAgrupaProveedor()->isChecked());
    QVERIFY(m_form->ChkResaltaGarantias()->isChecked());
    // isVisibleTo is used because the form is not shown yet, so isVisible would be false for every
    // child.
    QVERIFY(!m_form->ChkCumplimientoDetallado()->isVisibleTo(m_form.get()));
    QVERIFY(!m_form->ChkCumplimientoDetallado()->isChecked());
    for (int i = 0; i < 6; ++i)
        QCOMPARE(m_form->txtfields(i)->text(), QString());
    QVERIFY(m_form->FilterCriteria.isEmpty());
    QCOMPARE(m_form->CurrentFieldIndex, qint16(0));
    QCOMPARE(m_form->PickedDate, QString());
    QCOMPARE(m_form->TableAlias, QStringLiteral("C_MV_CPTE"));
    // The lookup stays off until a field that offers it gains the focus.
    QCOMPARE(m_form->PravikBar1()->property("LookupEnabled").toBool(), false);

    // Shown, the first tab stop is the date "Desde" box, whose focus offers the lookup.
    showForm();
    QCOMPARE(focusName(), QStringLiteral("txtfields(0)"));
    QCOMPARE(m_form->PravikBar1()->property("LookupEnabled").toBool(), true);
}

void TestReportForm::tabOrder_data() {
    QTest::addColumn<int>("option");
    QTest::addColumn<QStringList>("visits"); // from txtfields(0), one Tab each
    // With the first option checked, Tab stops on OptTipo(0) as the group's one stop, and the
    // hidden Detallado box is skipped.
    QTest::newRow("first option selected")
        << 0 << QStringList{"txtfields(1)", "txtfields(2)",       "txtfields(3)",
                            "OptTipo(0)",   "ChkAgrupaProveedor", "ChkResaltaGarantias",
                            "txtfields(4)", "txtfields(5)",       "txtfields(0)"};
    // With option 4 checked, the order follows TabIndex: OptTipo(4) at 17 comes after the check
    // boxes at 14 and 15 and before Articulo at 19 and 20, and the Detallado box at 23 is the last
    // stop before wrapping.
    QTest::newRow("fulfilment selected: its option and the detailed box")
        << 4 << QStringList{"txtfields(1)",       "txtfields(2)",        "txtfields(3)",
                            "ChkAgrupaProveedor", "ChkResaltaGarantias", "OptTipo(4)",
                            "txtfields(4)",       "txtfields(5)",        "ChkCumplimientoDetallado",
                            "txtfields(0)"};
}

void TestReportForm::tabOrder() {
    QFETCH(int, option);
    QFETCH(QStringList, visits);
    loadForm();
    showForm();
    // Clicking the option moves the focus to it, so the next line puts the focus back on the first
    // date field and every row starts there.
    clickOption(option);
    m_form->txtfields(0)->setFocus();
    QStringList seen;
    for (qsizetype i = 0; i < visits.size(); ++i) {
        // Each Tab goes to whatever has the focus at that moment, so the real order is followed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << focusName();
    }
    QCOMPARE(seen, visits);
}

void TestReportForm::maximumLengths_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    // The eleventh character is refused, so exactly 10 remain.
    QTest::newRow("date: eleventh character refused") << 0 << "01/02/20261"
                                                      << "01/02/2026";
    QTest::newRow("date Hasta") << 1 << "aaaaaaaaaaaaaaaaaaaa"
                                << "aaaaaaaaaa";
    // The quote and asterisk are kept as typed and only the count matters: 15 of 18 characters
    // remain.
    QTest::newRow("supplier: sixteenth refused") << 3 << "P00'1*P00'1*P00'1*"
                                                 << "P00'1*P00'1*P00";
    // 17 letters outside ASCII are cut to 15, so the limit counts characters, not bytes.
    QTest::newRow("supplier Hasta, non-ASCII")
        << 2 << QStringLiteral("ÑñáéÑñáéÑñáéÑñáéÑ") << QStringLiteral("ÑñáéÑñáéÑñáéÑñá");
    QTest::newRow("article") << 5 << "12345678901234567890"
                             << "123456789012345";
}

void TestReportForm::maximumLengths() {
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    loadForm();
    showForm();
    QLineEdit* box = m_form->txtfields(field);
    box->setFocus();
    // Each character is sent as a key event with its text and no key code, so the box takes it as
    // typed input.
    for (const QChar c : typed)
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QCOMPARE(box->text(), kept);
    // Pasting is held to the same limit.
    box->clear();
    // The clipboard holds the whole typed string, so the paste is cut to the same maxLength.
    QApplication::clipboard()->setText(typed);
    box->paste();
    QCOMPARE(box->text(), kept);
}

void TestReportForm::accessKeys() {
    loadForm();
    showForm();
    // Alt+P toggles the "&Proveedor" box through its access key; QTRY_VERIFY allows for the event
    // being handled later.
    QTest::keyClick(m_form.get(), Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY(!m_form->ChkAgrupaProveedor()->isChecked());
    QTest::keyClick(m_form.get(), Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY(m_form->ChkAgrupaProveedor()->isChecked());

    // "&Detallado" answers only while it is shown.
    QTest::keyClick(m_form.get(), Qt::Key_D, Qt::AltModifier);
    // After a short wait the box must still be unchecked, because a hidden box does not answer its
    // access key.
    QTest::qWait(200);
    QVERIFY(!m_form->ChkCumplimientoDetallado()->isChecked());
    // Selecting the fulfilment option shows the box, and then Alt+D checks it.
    clickOption(4);
    QTest::keyClick(m_form.get(), Qt::Key_D, Qt::AltModifier);
    QTRY_VERIFY(m_form->ChkCumplimientoDetallado()->isChecked());
}

void TestReportForm::optionClicks_data() {
    QTest::addColumn<QString>(
        "steps"); // digits click that option; D clicks "&Detallado"; P and G the other boxes
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("selected");
    // E.g. "4D0": fulfilment shows the box, D checks it, then option 0 hides it and clears it.
    QTest::newRow("at start") << "" << false << false << 0;
    QTest::newRow("the other boxes never show it") << "PGPG" << false << false << 0;
    QTest::newRow("fulfilment shows it unchecked") << "4" << true << false << 4;
    QTest::newRow("checked") << "4D" << true << true << 4;
    QTest::newRow("fulfilment again keeps it checked") << "4D4" << true << true << 4;
    QTest::newRow("leaving clears it") << "4D0" << false << false << 0;
    QTest::newRow("coming back shows it unchecked") << "4D04" << true << false << 4;
    QTest::newRow("any other option hides it") << "4D2" << false << false << 2;
}

void TestReportForm::optionClicks() {
    QFETCH(QString, steps);
    QFETCH(bool, visible);
    QFETCH(bool, checked);
    QFETCH(int, selected);
    loadForm();
    showForm();
    // Steps are replayed in order, and each click goes to the real widget.
    for (const QChar step : steps) {
        if (step.isDigit())
            clickOption(step.digitValue());
        else if (step == QLatin1Char('D'))
            QTest::mouseClick(m_form->ChkCumplimientoDetallado(), Qt::LeftButton, {}, QPoint(6, 6));
        else
            QTest::mouseClick(step == QLatin1Char('P') ? m_form->ChkAgrupaProveedor()
                                                       : m_form->ChkResaltaGarantias(),
                              Qt::LeftButton, {}, QPoint(6, 6));
    }
    // isVisible is right here because the form is shown.
    QCOMPARE(m_form->ChkCumplimientoDetallado()->isVisible(), visible);
    QCOMPARE(m_form->ChkCumplimientoDetallado()->isChecked(), checked);
    QVERIFY(m_form->OptTipo(selected)->isChecked());
}

// Rows give the command key, the supplier Desde text, the engine calls in order and the messages
// recorded.
void TestReportForm::commands_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("supplierFrom");
    QTest::addColumn<QStringList>("engineCalls");
    QTest::addColumn<QStringList>("shown");
    // Every run that completes ends with these three calls.
    const QStringList report{"SetExtraFormulas", "PrepareReport", "RunReport(20)"};
    // The screen and printer commands differ only in their destination calls.
    QTest::newRow("PANTALLA") << "PANTALLA"
                              << "" << QStringList{"ScreenDestination", "SetDestination(71)"} + report
                              << QStringList{};
    QTest::newRow("IMPRESORA") << "IMPRESORA"
                               << "" << QStringList{"PrinterDestination", "SetDestination(70)"} + report
                               << QStringList{};
    // Key matching ignores case, as this row and the next show.
    QTest::newRow("mixed case") << "Pantalla"
                                << "" << QStringList{"ScreenDestination", "SetDestination(71)"} + report
                                << QStringList{};
    QTest::newRow("lower case") << "impresora"
                                << "" << QStringList{"PrinterDestination", "SetDestination(70)"} + report
                                << QStringList{};
    // Desde "P9" against Hasta "P1" is a reversed range: the destination and the extra formulas
    // are set, then the request is refused before PrepareReport.
    QTest::newRow("refused range: no report")
        << "IMPRESORA"
        << "P9" << QStringList{"PrinterDestination", "SetDestination(70)", "SetExtraFormulas"}
        << QStringList{"Aviso al operador!!!|Desde Mayor que Hasta, Campo : {C_MV_CPTE.Proveedor}"};
    // Unknown, empty and blank-padded keys make no engine call and show nothing; the padded key
    // shows that keys are not trimmed.
    QTest::newRow("unknown key") << "EXCEL"
                                 << "" << QStringList{} << QStringList{};
    QTest::newRow("empty key") << ""
                               << "" << QStringList{} << QStringList{};
    QTest::newRow("key with blanks") << " PANTALLA"
                                     << "" << QStringList{} << QStringList{};
}

void TestReportForm::commands() {
    QFETCH(QString, key);
    QFETCH(QString, supplierFrom);
    QFETCH(QStringList, engineCalls);
    QFETCH(QStringList, shown);
    loadForm();
    showForm();
    // Supplier Desde is txtfields(3) and Hasta txtfields(2), and Hasta gets "P1" only when a Desde
    // value is given.
    m_form->txtfields(3)->setText(supplierFrom);
    m_form->txtfields(2)->setText(supplierFrom.isEmpty() ? QString() : QStringLiteral("P1"));
    // As the toolbar raises it, by name.
    QVERIFY(QMetaObject::invokeMethod(m_form->PravikBar1(), "ButtonClick", Q_ARG(QString, key)));
    QCOMPARE(m_engine->log, engineCalls);
    QCOMPARE(m_messages->shown, shown);
    // No command here may end the program or hide the form.
    QVERIFY(m_endStatuses.isEmpty());
    QVERIFY(m_form->isVisible());
}

void TestReportForm::closeEndsTheProgram() {
    loadForm();
    showForm();
    // A field with text shows that closing does not depend on the form being empty.
    m_form->txtfields(0)->setText(QStringLiteral("01/01/2026"));
    QTest::mouseClick(toolbarButton("CERRAR"), Qt::LeftButton);
    // The hook gets status 0 once, and since the test hook does not exit, the form lives on for
    // the second check.
    QCOMPARE(m_endStatuses, QList<int>{0});
    QVERIFY(!m_form->isVisible());
    QCOMPARE(m_engine->log, QStringList{});
    QCOMPARE(m_messages->shown, QStringList{}); // no question asked

    // The window's close box does the same.
    m_endStatuses.clear();
    showForm();
    // close() returns true when the close event was accepted.
    QVERIFY(m_form->close());
    QCOMPARE(m_endStatuses, QList<int>{0});
}

void TestReportForm::failingCommandIsShown() {
    loadForm();
    showForm();
    // The thrown ServiceError reaches the form, which must show it as a message rather than let it
    // escape.
    m_engine->onPrepare = [] {
        throw ServiceError(ServiceError::DatabaseError, QStringLiteral("La base de datos no responde"),
                           QStringLiteral("ReportEngine"));
    };
    QTest::mouseClick(toolbarButton("PANTALLA"), Qt::LeftButton);
    // The database error is shown with its code and text, and the run stops before RunReport.
    QCOMPARE(m_messages->shown, QStringList{"Aviso al Operador|Error 3146: La base de datos no responde"});
    QVERIFY(!m_engine->log.contains(QStringLiteral("RunReport(20)")));

    // The form stays usable: the next command runs to its end.
    m_engine->onPrepare = {};
    m_engine->log.clear();
    QTest::mouseClick(toolbarButton("IMPRESORA"), Qt::LeftButton);
    QCOMPARE(m_engine->log.last(), QStringLiteral("RunReport(20)"));
}

void TestReportForm::noRowsIsInformation() {
    loadForm();
    showForm();
    // The report layer's no-data error must be shown with the information icon, not as a warning.
    m_engine->onPrepare = [] { throw report::noDataError(); };
    // F5 pressed in a text field runs the screen command, as the PANTALLA button does.
    QTest::keyClick(m_form->txtfields(0), Qt::Key_F5);
    QCOMPARE(m_messages->shown, QStringList{"Aviso al Operador|No hay datos para los rangos indicados."});
    QCOMPARE(m_messages->icons, QList<UserMessages::Icon>{UserMessages::Icon::Information});
}

void TestReportForm::refusedRangeFocusesItsField_data() {
    QTest::addColumn<QStringList>("texts"); // by txtfields index
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("focused"); // txtfields index
    // 31/02 is not a calendar date, so the upper date is refused and the focus goes to its field.
    QTest::newRow("invalid upper date") << QStringList{"01/02/2025", "31/02/2025"}
                                        << "Fecha Hasta Incorrecta , Campo : {C_MV_CPTE.Fecha}" << 1;
    // Eight digits are read as a date too: 31022025 is 31/02/2025, still refused.
    QTest::newRow("invalid upper date typed as digits")
        << QStringList{"", "31022025"} << "Fecha Hasta Incorrecta , Campo : {C_MV_CPTE.Fecha}" << 1;
    QTest::newRow("invalid lower date, valid upper")
        << QStringList{"32/01/2025", "01/02/2025"} << "Fecha Desde Incorrecta , Campo : {C_MV_CPTE.Fecha}"
        << 0;
    // "010325" read as 01/03/2025 comes after 01/02/2025, so the lower date is reported as the
    // greater one.
    QTest::newRow("reversed dates typed as digits")
        << QStringList{"010325", "01022025"} << "Fecha Desde Mayor que Hasta , Campo : {C_MV_CPTE.Fecha}"
        << 0;
    // The reversed suppliers put the focus on txtfields(3), the Desde box, although its index is
    // the higher of the pair.
    QTest::newRow("reversed suppliers: the Desde box, below the Hasta one")
        << QStringList{"", "", "P1", "P9"} << "Desde Mayor que Hasta, Campo : {C_MV_CPTE.Proveedor}" << 3;
}

void TestReportForm::refusedRangeFocusesItsField() {
    QFETCH(QStringList, texts);
    QFETCH(QString, message);
    QFETCH(int, focused);
    loadForm();
    showForm();
    // Only the first texts.size() fields are set, and the rest stay empty.
    for (int i = 0; i < texts.size(); ++i)
        m_form->txtfields(i)->setText(texts[i]);
    // Asked for from a field that is not at fault.
    m_form->txtfields(4)->setFocus();
    // The focus must settle on field 4 before F5, so where it lands afterwards means something.
    QTRY_VERIFY(m_form->txtfields(4)->hasFocus());
    QTest::keyClick(m_form->txtfields(4), Qt::Key_F5);
    QCOMPARE(m_messages->shown, QStringList{"Aviso al operador!!!|" + message});
    QVERIFY(!m_engine->log.contains(QStringLiteral("RunReport(20)")));
    QTRY_VERIFY2(
        m_form->txtfields(focused)->hasFocus(),
        qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "none"));
    // The whole text of the faulty field is selected, so the user can type over it.
    QCOMPARE(m_form->txtfields(focused)->selectedText(), m_form->txtfields(focused)->text());
}

void TestReportForm::lookups_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("how"); // "right": right click; "consultar": left click, then the toolbar
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QVariant>("chosen");   // lookup result or picked date text; invalid / "" = cancelled
    QTest::addColumn<QStringList>("calls"); // lookup calls, or "PickDate(<seed>)"
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("focusAfter");
    // The lookup opens on the code already in the field, blanks around it left out.
    const auto supplier = [](const char* start) {
        // Supplier lookups return CODIGO and open on the trimmed text of the field.
        return QStringList{"SetReturnField(CODIGO)", QStringLiteral("SetStartValue(%1)").arg(start),
                           "ShowLookup(VT_PROVEEDORES)"};
    };
    // The result " P002 " is written trimmed, and the focus moves on as Enter would: from
    // txtfields(3), TabIndex 10, to OptTipo(0) at 13.
    QTest::newRow("right click on supplier Desde: code without blanks, then Enter")
        << 3 << "right"
        << "" << QVariant(" P002 ") << supplier("") << "P002"
        << "OptTipo(0)";
    // The typed " P1 " opens the lookup on "P1", and choosing P003 moves the focus from
    // txtfields(2) to txtfields(3).
    QTest::newRow("left click then CONSULTAR on supplier Hasta")
        << 2 << "consultar"
        << " P1 " << QVariant("P003") << supplier("P1") << "P003"
        << "txtfields(3)";
    // An invalid result counts as cancelled, so the text and the focus stay.
    QTest::newRow("cancelled supplier lookup keeps the typed text and the focus")
        << 2 << "right"
        << "P9" << QVariant() << supplier("P9") << "P9"
        << "txtfields(2)";
    // Article fields return IDARTICULO where supplier fields return CODIGO.
    QTest::newRow("article lookup returns the article's identifier")
        << 4 << "right"
        << "A0001" << QVariant("A0002")
        << QStringList{"SetReturnField(IDARTICULO)", "SetStartValue(A0001)", "ShowLookup(V_MA_ARTICULOS)"}
        << "A0002"
        << "txtfields(5)";
    // The picker opens with an empty seed although "xx" was typed, so text that is not a date is
    // not passed on.
    QTest::newRow("date picker replaces what was typed")
        << 0 << "right"
        << "xx" << QVariant("15/03/2026") << QStringList{"PickDate()"} << "15/03/2026"
        << "txtfields(1)";
    // A date-shaped text such as "1/2/2026" is passed to the picker unchanged.
    QTest::newRow("date picker opens on the field's date")
        << 1 << "consultar"
        << "1/2/2026" << QVariant("02/02/2026") << QStringList{"PickDate(1/2/2026)"} << "02/02/2026"
        << "txtfields(2)";
    // An empty pick is a cancel, so "3/2026" stays, and it is not passed on as a seed either.
    QTest::newRow("cancelled date picker keeps the typed text")
        << 1 << "right"
        << "3/2026" << QVariant("") << QStringList{"PickDate()"} << "3/2026"
        << "txtfields(1)";
}

void TestReportForm::lookups() {
    QFETCH(int, field);
    QFETCH(QString, how);
    QFETCH(QString, typed);
    QFETCH(QVariant, chosen);
    QFETCH(QStringList, calls);
    QFETCH(QString, text);
    QFETCH(QString, focusAfter);
    loadForm();
    showForm();
    QLineEdit* box = m_form->txtfields(field);
    box->setText(typed);
    // One chosen value feeds both doubles, and only the one the field uses is read.
    m_lookup->result = chosen;
    m_utilities->pickResult = chosen.toString();

    if (how == QLatin1String("right")) {
        QTest::mouseClick(box, Qt::RightButton);
    } else {
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(m_lookup->calls.isEmpty() && m_utilities->pickSeeds.isEmpty()); // a left click opens nothing
        QTest::mouseClick(toolbarButton("CONSULTAR"), Qt::LeftButton);
    }
    // Lookup calls and picker seeds are merged into one list, so a row can expect either kind.
    QStringList made = m_lookup->calls;
    for (const QString& seed : std::as_const(m_utilities->pickSeeds))
        made << QStringLiteral("PickDate(%1)").arg(seed);
    QCOMPARE(made, calls);
    QCOMPARE(box->text(), text);
    QCOMPARE(focusName(), focusAfter);
    // The right click opens the lookup and not the line edit's context menu.
    QVERIFY(!QApplication::activePopupWidget()); // the text box's own menu never opens
    QCOMPARE(m_messages->shown, QStringList{});
}

void TestReportForm::consultarBeforeAnyFieldOpensTheDateFrom() {
    loadForm(); // not shown: no field has had the focus
    m_utilities->pickResult = QStringLiteral("10/01/2026");
    // The handler is called directly because the form is not shown; with CurrentFieldIndex still
    // 0, the command goes to the first date field.
    m_form->onToolbarButtonClick(QStringLiteral("CONSULTAR"));
    // The picker was opened once, with an empty seed.
    QCOMPARE(m_utilities->pickSeeds, QStringList{QString()});
    QCOMPARE(m_form->txtfields(0)->text(), QStringLiteral("10/01/2026"));
}

void TestReportForm::pickedDateIsRemembered() {
    loadForm();
    showForm();
    m_utilities->pickResult = QStringLiteral("15/03/2026");
    QTest::mouseClick(m_form->txtfields(0), Qt::RightButton);
    m_utilities->pickResult = QString();
    // The first pick is kept in PickedDate and becomes the seed for an empty field; the empty
    // second result then leaves txtfields(1) empty.
    QTest::mouseClick(m_form->txtfields(1), Qt::RightButton); // empty: the calendar opens on the last date
    QCOMPARE(m_utilities->pickSeeds, (QStringList{QString(), QStringLiteral("15/03/2026")}));
    QCOMPARE(m_form->PickedDate, QStringLiteral("15/03/2026"));
    QCOMPARE(m_form->txtfields(1)->text(), QString());
}

void TestReportForm::lookupThatCannotRunIsShown_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message"); // part of what the user is told
    QTest::newRow("view missing from the database") << "drop view"
                                                    << "V_MA_ARTICULOS";
    QTest::newRow("catalogue file unreadable") << "garbage catalogue"
                                               << "consultas.cvn";
    QTest::newRow("catalogue file missing") << "no catalogue"
                                            << "consultas.cvn";
}

void TestReportForm::lookupThatCannotRunIsShown() {
    QFETCH(QString, damage);
    QFETCH(QString, message);
    // The real lookup service and dialog, on a database or catalogue that lets them down.
    auto lookup = std::make_unique<LookupServiceImpl>();
    // The real dialog runner is installed, so failures come from the service itself and not from
    // the double.
    lookup->setDialog(runLookupDialog);
    Services::set(std::move(lookup));
    loadForm();
    // Read from the installed lookup service after the form has loaded.
    const QString catalogue = Services::lookupService().CatalogueFile();
    if (damage == QLatin1String("drop view")) {
        // A separate named connection drops the view without touching the connections the form
        // uses.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("damage"));
        db.setDatabaseName(m_database);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("DROP VIEW V_MA_ARTICULOS")));
        db.close();
    } else if (damage == QLatin1String("garbage catalogue")) {
        QFile f(catalogue);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Overwrites the catalogue with zero bytes, so it cannot be read as a catalogue.
        f.write(QByteArray(1202, '\0'));
    } else {
        QVERIFY(QFile::remove(catalogue));
    }
    // Called after the QSqlDatabase handle has left its block, so the connection is no longer held
    // when it is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("damage"));
    showForm();
    m_form->txtfields(4)->setText(QStringLiteral("A1"));
    QTest::mouseClick(m_form->txtfields(4), Qt::RightButton);
    // Exactly one message, naming the view or the catalogue file, and the typed text stays.
    QCOMPARE(m_messages->shown.size(), 1);
    QVERIFY2(m_messages->shown.first().contains(message), qPrintable(m_messages->shown.first()));
    QCOMPARE(m_form->txtfields(4)->text(), QStringLiteral("A1"));
    // Still usable.
    m_form->onToolbarButtonClick(QStringLiteral("PANTALLA"));
    QCOMPARE(m_engine->log.last(), QStringLiteral("RunReport(20)"));
}

void TestReportForm::keysReachTheToolbarAsChanged() {
    loadForm(std::make_unique<RewritingControlTools>());
    showForm();
    QLineEdit* box = m_form->txtfields(3);
    box->setFocus();
    // 'x' is eaten and 'a' becomes 'A', so "axb" leaves "Ab".
    QTest::keyClicks(box, QStringLiteral("axb"));
    QCOMPARE(box->text(), QStringLiteral("Ab")); // the field receives the character as changed

    QTest::keyClick(box, Qt::Key_F2); // changed into F5 before the toolbar sees it
    QCOMPARE(m_engine->log.first(), QStringLiteral("ScreenDestination"));
    m_engine->log.clear();
    // A key the window also has a shortcut for reaches the field's handling first, and runs once.
    QTest::keyClick(box, Qt::Key_F5);
    // Rewritten to F6, the key runs the printer command once, and the screen command that F5 would
    // give never runs.
    QCOMPARE(m_engine->log.count(QStringLiteral("PrinterDestination")), 1);
    QCOMPARE(m_engine->log.count(QStringLiteral("ScreenDestination")), 0);
    m_engine->log.clear();
    QTest::keyClick(box, Qt::Key_F6);
    QCOMPARE(m_engine->log.first(), QStringLiteral("PrinterDestination"));
    // F3 opens the supplier lookup on the field's text "Ab".
    QTest::keyClick(box, Qt::Key_F3);
    QCOMPARE(m_lookup->calls,
             (QStringList{"SetReturnField(CODIGO)", "SetStartValue(Ab)", "ShowLookup(VT_PROVEEDORES)"}));
    QVERIFY(m_endStatuses.isEmpty());
    box->setFocus();
    // Escape ends the program through the hook with status 0.
    QTest::keyClick(box, Qt::Key_Escape);
    QCOMPARE(m_endStatuses, QList<int>{0});
}

void TestReportForm::toolbarKeysWorkAnywhereOnce_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    const char* controls[] = {"txtfields(0)",
                              "txtfields(1)",
                              "txtfields(2)",
                              "txtfields(3)",
                              "txtfields(4)",
                              "txtfields(5)",
                              "OptTipo(0)",
                              "OptTipo(4)",
                              "ChkAgrupaProveedor",
                              "ChkResaltaGarantias",
                              "ChkCumplimientoDetallado"};
    const std::pair<const char*, int> keys[] = {
        {"F5", Qt::Key_F5}, {"F6", Qt::Key_F6}, {"F3", Qt::Key_F3}, {"Esc", Qt::Key_Escape}};
    // 11 controls are crossed with 4 keys, giving 44 rows tagged "<control> <key>".
    for (const char* control : controls)
        for (const auto& [keyName, key] : keys)
            QTest::newRow((QByteArray(control) + ' ' + keyName).constData())
                << QString::fromLatin1(control) << key;
}

void TestReportForm::toolbarKeysWorkAnywhereOnce() {
    QFETCH(QString, control);
    QFETCH(int, key);
    loadForm();
    showForm();
    // The detailed box shows with the fulfilment report only.
    if (control == QLatin1String("OptTipo(4)") || control == QLatin1String("ChkCumplimientoDetallado"))
        clickOption(4);
    // A supplier field had the focus last, so the lookup is offered wherever the key is pressed.
    m_form->txtfields(3)->setFocus();
    QTRY_VERIFY(m_form->txtfields(3)->hasFocus());
    auto* target = m_form->findChild<QWidget*>(control);
    QVERIFY(target);
    target->setFocus();
    QTRY_COMPARE(focusName(), control);
    // The log is cleared after the focus moves, so only the key's effects are counted.
    m_engine->log.clear();

    QTest::keyClick(target, Qt::Key(key));

    const int screen = int(m_engine->log.count(QStringLiteral("ScreenDestination")));
    const int printer = int(m_engine->log.count(QStringLiteral("PrinterDestination")));
    // Lookup dialogs and date pickers both count as lookups.
    const int lookups =
        int(m_lookup->calls.filter(QStringLiteral("ShowLookup")).size() + m_utilities->pickSeeds.size());
    const int ends = int(m_endStatuses.size());
    // Each key must trigger its own command exactly once and no other.
    QCOMPARE(screen, key == Qt::Key_F5 ? 1 : 0);
    QCOMPARE(printer, key == Qt::Key_F6 ? 1 : 0);
    QCOMPARE(lookups, key == Qt::Key_F3 ? 1 : 0);
    QCOMPARE(ends, key == Qt::Key_Escape ? 1 : 0);
}

void TestReportForm::shownFormTakesTheFocus() {
    // Another window of the session is in front when the form appears.
    QWidget other;
    other.show();
    other.activateWindow();
    // The other window must be active first, so the form has to take the activation itself.
    QVERIFY(QTest::qWaitForWindowActive(&other));
    loadForm();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QTRY_COMPARE(focusName(), QStringLiteral("txtfields(0)"));
}

void TestReportForm::checkBoxesAreNotClipped() {
    loadForm();
    showForm();
    clickOption(4); // the detailed box shows with the fulfilment report only
    for (QCheckBox* box :
         {m_form->ChkAgrupaProveedor(), m_form->ChkResaltaGarantias(), m_form->ChkCumplimientoDetallado()}) {
        QVERIFY(box->isVisible());
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        // The indicator and caption rectangles come from the active style for this box.
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        const QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        QVERIFY2(box->rect().contains(indicator), qPrintable(box->objectName()));
        QString caption = box->text();
        // The '&' is dropped before measuring, since the access-key marker is not drawn.
        caption.remove(QLatin1Char('&'));
        QVERIFY2(contents.width() >= box->fontMetrics().horizontalAdvance(caption),
                 qPrintable(box->objectName()));
        // The box must be at least one line of its font high.
        QVERIFY2(box->fontMetrics().height() <= box->height(), qPrintable(box->objectName()));
    }
}

void TestReportForm::enterMovesTheFocusOnce() {
    loadForm();
    showForm();
    m_form->txtfields(1)->setFocus();
    m_form->txtfields(1)->setText(QStringLiteral("5/5/2026"));
    // Return moves the focus one field on, from txtfields(1) to txtfields(2), and the text is
    // kept.
    QTest::keyClick(m_form->txtfields(1), Qt::Key_Return);
    QCOMPARE(focusName(), QStringLiteral("txtfields(2)"));
    QCOMPARE(m_form->txtfields(1)->text(), QStringLiteral("5/5/2026"));
    // CurrentFieldIndex follows the focus to 2.
    QCOMPARE(m_form->CurrentFieldIndex, qint16(2));
}

void TestReportForm::loadSequence() {
    // The flat-toolbar setting read as "0" shows up below as StyleBar=0.
    m_ini->values.insert(QStringLiteral("FlatToolbars"), QStringLiteral("0"));
    Services::set(std::make_unique<WidgetControlTools>());
    m_form = std::make_unique<PurchaseOrderReportForm>();
    auto* bar = m_form->PravikBar1();
    // Connected before load, so the bar's style and lookup signals land in the same log as the
    // service calls, in order.
    QObject::connect(qobject_cast<PravikBar*>(bar), &PravikBar::styleBarChanged, this,
                     [this](double style) { m_log << QStringLiteral("StyleBar=%1").arg(style); });
    QObject::connect(qobject_cast<PravikBar*>(bar), &PravikBar::lookupEnabledChanged, this, [this](bool on) {
        m_log << QStringLiteral("LookupEnabled=") + (on ? "true" : "false");
    });
    m_form->load();

    const QString station = modGlobal().StationKey;
    // Expected order: the INI read, the form set-up with a short 0, the icon read, the styling,
    // the bar style, then the lookup turned off.
    QCOMPARE(m_log, (QStringList{QStringLiteral("ReadValue(CN000pr.INI,FlatToolbars)"), "SetUpForm(short 0)",
                                 "ReadValue(CN000pr.INI,IconoDelSistema)", "StyleForm", "StyleBar=0",
                                 "LookupEnabled=false"}));
    // ToolbarStyle is stored as a double, not as the text read from the INI.
    QCOMPARE(modGlobal().ToolbarStyle.typeId(), QMetaType::Double);
    QCOMPARE(m_form->TableAlias, QStringLiteral("C_MV_CPTE"));
    QVERIFY(!station.isEmpty());
    QVERIFY(m_endStatuses.isEmpty());
    // Painted with the configured colours, Windows RGB with red in the low byte: with no "CFondo" the
    // suite's default 0xFFFF00 is cyan, not yellow; "CLetra" missing is black.
    QCOMPARE(m_form->palette().color(QPalette::Window), QColor(0, 255, 255));
    QCOMPARE(m_form->palette().color(QPalette::WindowText), QColor(0, 0, 0));
}

void TestReportForm::sessionThatDoesNotOpenEndsBeforeTheWindow() {
    modGlobal().CommandLine =
        QStringLiteral("@DbName=%1/no-such.db; @Usuario=ana; @Password=s3creta;").arg(m_dir->path());
    // Throwing from the hook stops load where the real end would.
    setEndProgramHandler([this](int status) {
        m_endStatuses << status;
        throw ProgramEnded{status};
    });
    Services::set(std::make_unique<WidgetControlTools>());
    m_form = std::make_unique<PurchaseOrderReportForm>();
    try {
        m_form->load();
        // Reached only if load returned.
        QFAIL("the load must not go on");
    } catch (const ProgramEnded& end) {
        QCOMPARE(end.status, 1);
    }
    QCOMPARE(m_endStatuses, QList<int>{1});
    // SetUpForm was never logged, so the program ended before the form was set up, and TableAlias
    // stays empty.
    QVERIFY(!m_log.contains(QStringLiteral("SetUpForm(short 0)")));
    QVERIFY(!m_form->isVisible());
    QCOMPARE(m_form->TableAlias, QString());
}

void TestReportForm::launchStringTooLongIsToldOnceAtStart() {
    // The database key stands past the first 32,767 characters: start-up stops before opening a
    // session, and the window still opens.
    modGlobal().CommandLine =
        QString(40000, QLatin1Char(' ')) + QStringLiteral("@DbName=%1;").arg(m_database);
    loadForm();
    QVERIFY(m_endStatuses.isEmpty());
    QCOMPARE(m_form->TableAlias, QStringLiteral("C_MV_CPTE"));
    QCOMPARE(m_messages->shown.size(), 1);
    const QString told = m_messages->shown.first();
    // The numbers use a dot as thousands separator: "40.0" begins the launch string's length of
    // 40,000 and more characters, and "32.767" is the limit.
    QVERIFY2(told.contains(QStringLiteral("No hay una sesión abierta con la base de datos")) &&
                 told.contains(QStringLiteral("demasiado larga (40.0")) &&
                 told.contains(QStringLiteral("32.767")),
             qPrintable(told));

    // A report asked for afterwards gets one line, not a failure for every step of the request.
    showForm();
    QTest::mouseClick(toolbarButton("PANTALLA"), Qt::LeftButton);
    // The request adds exactly one message.
    QCOMPARE(m_messages->shown.size(), 2);
    QCOMPARE(m_messages->shown.last(), QStringLiteral("Aviso al Operador|No hay una sesión abierta con la "
                                                      "base de datos: no se puede generar el reporte."));
    // PrepareReport is never called, so the request stops before the engine prepares anything.
    QVERIFY(!m_engine->log.join(u' ').contains(QStringLiteral("PrepareReport")));
}

void TestReportForm::icon_data() {
    QTest::addColumn<QString>("iniName"); // empty: no INI value
    QTest::addColumn<bool>("icoFile");    // "corvane.ico" in the current folder
    QTest::addColumn<bool>("hasIcon");
    QTest::newRow("the program's own icon by name") << "ordenescompra" << false << true;
    QTest::newRow("default name is no resource: the file") << "" << true << true;
    QTest::newRow("no resource, no file: no icon") << "" << false << false;
    QTest::newRow("unknown name, no file") << "OTRO" << false << false;
}

void TestReportForm::icon() {
    QFETCH(QString, iniName);
    QFETCH(bool, icoFile);
    QFETCH(bool, hasIcon);
    if (!iniName.isEmpty())
        m_ini->values.insert(QStringLiteral("IconoDelSistema"), iniName);
    const QString previous = QDir::currentPath();
    // The current folder is changed so that "corvane.ico" is found relative to it, and it is
    // restored right after load, before the check.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    if (icoFile) {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::darkGreen);
        // A 32x32 image saved through Qt's ICO image writer.
        QVERIFY(image.save(QStringLiteral("corvane.ico"), "ICO"));
    }
    loadForm();
    QDir::setCurrent(previous);
    // An icon must be set exactly when the row expects one.
    QCOMPARE(!m_form->windowIcon().isNull(), hasIcon);
}

OC_TEST_MAIN_WITH(QApplication, TestReportForm)
#include "tst_reportform.moc"
