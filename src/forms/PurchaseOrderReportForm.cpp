#include "PurchaseOrderReportForm.h"
#include "WidgetServices.h"

#include "ApplyFormAppearance.h"
#include "DateText.h"
#include "FormFields.h"
#include "ModGlobal.h"
#include "PravikBar.h"
#include "RangeField.h"
#include "ReportErrors.h"
#include "Services.h"
#include "StartSession.h"
#include "TextRules.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>

#include <algorithm>

namespace oc {

namespace {

int checkValue(const QCheckBox* box) {
    switch (box->checkState()) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    default:
        return 0;
    }
}

// The column a lookup on a field returns: the supplier's code, the article's identifier.
QString lookupReturnColumn(const QString& tag) {
    if (sameText(tag, QStringLiteral("VT_PROVEEDORES")))
        return QStringLiteral("CODIGO");
    if (sameText(tag, QStringLiteral("V_MA_ARTICULOS")))
        return QStringLiteral("IDARTICULO");
    return {};
}

// A frame as the suite draws it: a thin border with the caption set into its top line, a little in
// from the left. The controls inside keep their positions relative to the frame's corner.
class SuiteFrame : public QGroupBox {
public:
    SuiteFrame(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFontMetrics metrics = fontMetrics();
        const QString caption = title();
        const int top = metrics.height() / 2;
        const QRect border = rect().adjusted(0, top, -1, -1);
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(border);
        const QRect text(6, 0, metrics.horizontalAdvance(caption) + 4, metrics.height());
        p.fillRect(text, palette().color(QPalette::Window));
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(text, Qt::AlignCenter, caption);
    }
};

// The suite's check boxes are 13 pixels high at 96 dpi, less than the indicator of most styles with
// its frame: the indicator is drawn no taller or wider than the box, so no edge of it is cut off.
class FittingIndicatorStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        const int size = QProxyStyle::pixelMetric(metric, option, widget);
        if ((metric == PM_IndicatorWidth || metric == PM_IndicatorHeight) && widget)
            return std::min(size, widget->height());
        return size;
    }
};

// Breaks a caption into lines at blanks so it fits the width, as the suite's option buttons do.
QString wrapped(const QString& caption, const QFontMetrics& metrics, int width) {
    const QStringList words = caption.split(QLatin1Char(' '));
    QStringList lines;
    QString line;
    for (const QString& word : words) {
        const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
            lines << line;
            line = word;
        } else {
            line = candidate;
        }
    }
    lines << line;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

PurchaseOrderReportForm::PurchaseOrderReportForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("PurchaseOrderReportForm"));
    setWindowTitle(QStringLiteral("Reporte de Ordenes de Compra"));
    if (const QScreen* s = screen())
        m_scale = s->logicalDotsPerInchY() / 96.0;
    setFont(suiteFont());
    setFixedSize(pixels(7965), pixels(3180));

    // In the stored order of the suite's form.
    createToolbarAndCheckBoxes();
    createReportTypeFrame();
    createRangeFrames();
    connect(m_toolbar, SIGNAL(ButtonClick(QString)), this, SLOT(toolbarButtonClicked(QString)));

    wrapOptionCaptions();
    keepCheckedOptionAsTabStop();
    setUpTabOrder();

    auto* fitting = new FittingIndicatorStyle(QStyleFactory::create(style()->name()));
    fitting->setParent(this);
    for (QCheckBox* box : {m_chkAgrupaProveedor, m_chkResaltaGarantias, m_chkCumplimientoDetallado})
        box->setStyle(fitting);
}

void PurchaseOrderReportForm::createToolbarAndCheckBoxes() {
    auto* bar = new PravikBar(this);
    bar->setObjectName(QStringLiteral("PravikBar1"));
    place(bar, 0, 0, 7935, 615, 24);
    m_toolbar = bar;

    m_chkResaltaGarantias = new QCheckBox(QStringLiteral("Resaltar Ordenes de Compra en Garantía"), this);
    m_chkResaltaGarantias->setObjectName(QStringLiteral("ChkResaltaGarantias"));
    m_chkResaltaGarantias->setChecked(true);
    place(m_chkResaltaGarantias, 120, 2760, 4455, 195, 15);

    m_chkAgrupaProveedor = new QCheckBox(QStringLiteral("Agrupar por &Proveedor"), this);
    m_chkAgrupaProveedor->setObjectName(QStringLiteral("ChkAgrupaProveedor"));
    m_chkAgrupaProveedor->setChecked(true);
    place(m_chkAgrupaProveedor, 120, 2520, 4455, 195, 14);
}

void PurchaseOrderReportForm::createReportTypeFrame() {
    auto* frmTipoRep = new SuiteFrame(QStringLiteral("Tipo de Reporte"), this);
    frmTipoRep->setObjectName(QStringLiteral("FrmTipoRep"));
    place(frmTipoRep, 5040, 600, 2895, 2535, 1);

    struct OptionPlacement {
        int index, top, height, tabIndex;
    };
    // Top to bottom as they stand; the indices are not in screen order.
    const OptionPlacement options[] = {
        {0, 240, 255, 13}, {3, 600, 255, 16}, {1, 960, 255, 2}, {2, 1320, 495, 3}, {4, 1920, 255, 17}};
    m_optTipo.resize(5);
    for (const OptionPlacement& o : options) {
        const ReportOptionDefinition& d = reportOptionDefinitions()[o.index];
        auto* option = new QRadioButton(QString::fromUtf8(d.caption), frmTipoRep);
        option->setObjectName(QStringLiteral("OptTipo(%1)").arg(o.index));
        option->setProperty("Index", o.index);
        option->setProperty("Tag", QString::fromUtf8(d.tag));
        option->setProperty("Caption", QString::fromUtf8(d.caption));
        place(option, 120, o.top, 2655, o.height, o.tabIndex);
        connect(option, &QRadioButton::clicked, this,
                [this, i = o.index] { guarded([&] { onOptionClick(i); }); });
        connect(option, &QRadioButton::toggled, this, [this] { keepCheckedOptionAsTabStop(); });
        m_optTipo[o.index] = option;
    }
    m_optTipo[0]->setChecked(true);

    m_chkCumplimientoDetallado = new QCheckBox(QStringLiteral("&Detallado"), frmTipoRep);
    m_chkCumplimientoDetallado->setObjectName(QStringLiteral("ChkCumplimientoDetallado"));
    place(m_chkCumplimientoDetallado, 960, 2160, 1695, 195, 23);
    m_chkCumplimientoDetallado->setVisible(false);
    m_chkCumplimientoDetallado->setChecked(false);
}

void PurchaseOrderReportForm::createRangeFrames() {
    struct FrameDefinition {
        const char* name;
        const char* caption;
        int top, tabIndex;
    };
    const FrameDefinition frames[] = {
        {"Frame1", "Fecha", 600, 0}, {"Frame2", "Proveedor", 1200, 8}, {"Frame3", "Articulo", 1800, 18}};
    struct BoxPlacement {
        int frame, labelIndex, labelTab;
        const char* caption;
        int labelLeft, fieldIndex, fieldLeft, fieldWidth, fieldTab;
    };
    // Each frame: "Desde" on the left, "Hasta" on the right. In the supplier frame the "Desde" box
    // is txtfields(3) and the "Hasta" box txtfields(2).
    const BoxPlacement boxes[] = {
        {0, 0, 6, "Desde", 120, 0, 840, 1095, 4},   {0, 1, 7, "Hasta", 2640, 1, 3240, 1095, 5},
        {1, 3, 12, "Desde", 120, 3, 840, 1575, 10}, {1, 2, 11, "Hasta", 2640, 2, 3240, 1575, 9},
        {2, 4, 21, "Desde", 120, 4, 840, 1575, 19}, {2, 5, 22, "Hasta", 2640, 5, 3240, 1575, 20},
    };
    // Within a frame the labels come first, so the text boxes, which overlap them, are drawn above.
    QGroupBox* frameBoxes[3];
    for (int f = 0; f < 3; ++f) {
        frameBoxes[f] = new SuiteFrame(QString::fromUtf8(frames[f].caption), this);
        frameBoxes[f]->setObjectName(QString::fromUtf8(frames[f].name));
        place(frameBoxes[f], 0, frames[f].top, 4935, 615, frames[f].tabIndex);
    }
    m_label1.resize(6);
    m_txtfields.resize(6);
    for (const BoxPlacement& b : boxes) {
        auto* label = new QLabel(QString::fromUtf8(b.caption), frameBoxes[b.frame]);
        label->setObjectName(QStringLiteral("Label1(%1)").arg(b.labelIndex));
        label->setProperty("Index", b.labelIndex);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        place(label, b.labelLeft, 240, 1335, 255, b.labelTab);
        m_label1[b.labelIndex] = label;
    }
    for (const BoxPlacement& b : boxes) {
        const RangeFieldDefinition& d = rangeFieldDefinitions()[b.fieldIndex];
        auto* field = new RangeField(frameBoxes[b.frame]);
        field->setObjectName(QStringLiteral("txtfields(%1)").arg(b.fieldIndex));
        field->setProperty("Index", b.fieldIndex);
        field->setProperty("Tag", QString::fromUtf8(d.tag));
        field->setProperty("DataField", QString::fromUtf8(d.fieldName));
        field->setMaxLength(d.maxLength);
        place(field, b.fieldLeft, 240, b.fieldWidth, 285, b.fieldTab);
        const int i = b.fieldIndex;
        field->setHandlers({
            [this, i] { guarded([&] { onFieldGotFocus(i); }); },
            [this, i](short& keyCode, int shift) { guarded([&] { onFieldKeyDown(i, keyCode, shift); }); },
            [this, i](short& charCode) { guarded([&] { onFieldKeyPress(i, charCode); }); },
            [this, i](int button, int shift, double x, double y) {
                guarded([&] { onFieldMouseDown(i, button, shift, x, y); });
            },
        });
        m_txtfields[i] = field;
    }
}

int PurchaseOrderReportForm::pixels(int twips) const {
    return qRound(twips * m_scale / 15.0);
}

void PurchaseOrderReportForm::place(QWidget* widget, int left, int top, int width, int height, int tabIndex) {
    widget->setGeometry(pixels(left), pixels(top), pixels(width), pixels(height));
    widget->setProperty("TabIndex", tabIndex);
}

void PurchaseOrderReportForm::setUpTabOrder() {
    QList<QWidget*> stops;
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w->property("TabIndex").isValid() && w->focusPolicy() != Qt::NoFocus)
            stops << w;
    }
    std::sort(stops.begin(), stops.end(), [](QWidget* a, QWidget* b) {
        return a->property("TabIndex").toInt() < b->property("TabIndex").toInt();
    });
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}

void PurchaseOrderReportForm::keepCheckedOptionAsTabStop() {
    // A group of option buttons is one tab stop, its selected option; the arrow keys move inside.
    for (QRadioButton* option : std::as_const(m_optTipo))
        if (option)
            option->setFocusPolicy(option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

void PurchaseOrderReportForm::wrapOptionCaptions() {
    for (QRadioButton* option : std::as_const(m_optTipo)) {
        if (!option)
            continue;
        QStyleOptionButton styleOption;
        styleOption.initFrom(option);
        const int indicator =
            option->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &styleOption, option) +
            option->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &styleOption, option);
        const QString caption = option->property("Caption").toString();
        // Only an option made tall enough for two lines wraps; the others keep their one line.
        if (option->height() >= 2 * option->fontMetrics().height())
            option->setText(wrapped(caption, option->fontMetrics(), option->width() - indicator - 2));
        else
            option->setText(caption);
    }
}

void PurchaseOrderReportForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Started from a menu or a command line the window is not always given the keyboard: it asks
    // for it, so the first key the user types lands in its first field.
    activateWindow();
    if (!focusWidget())
        focusNextChild();
}

void PurchaseOrderReportForm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        wrapOptionCaptions();
    QWidget::changeEvent(event);
}

void PurchaseOrderReportForm::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const ServiceError& e) {
        // Ranges that select no rows are an answer, not a failure: no error number, no error icon.
        if (report::isNoDataError(e)) {
            Services::messages().showMessage(QStringLiteral("Aviso al Operador"), e.description(),
                                             UserMessages::Icon::Information);
            return;
        }
        Services::messages().showMessage(QStringLiteral("Aviso al Operador"),
                                         QStringLiteral("Error %1: %2").arg(e.number()).arg(e.description()),
                                         UserMessages::Icon::Critical);
    } catch (const std::exception& e) {
        Services::messages().showMessage(QStringLiteral("Aviso al Operador"),
                                         QStringLiteral("Error: %1").arg(QString::fromLocal8Bit(e.what())),
                                         UserMessages::Icon::Critical);
    }
}

void PurchaseOrderReportForm::load() {
    StartSession(QString());
    guarded([this] { Services::utilities().SetUpForm(this, QVariant::fromValue<qint16>(0)); });
    ApplyFormAppearance(this);
    // No range field has had the focus yet.
    guarded([this] { m_toolbar->setProperty("LookupEnabled", false); });
    TableAlias = QStringLiteral("C_MV_CPTE");
    // Start-up can stop before any session is open (a launch string too long to read) and then
    // shows the window all the same: say so now, once, instead of letting the first report fail
    // step by step.
    guarded([] {
        if (Services::dataSession().IsOpen())
            return;
        const QString why = modGlobal().StartSessionFailure;
        Services::messages().showMessage(
            QStringLiteral("Aviso al Operador"),
            QStringLiteral("No hay una sesión abierta con la base de datos%1 No se podrán generar reportes.")
                .arg(why.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + why),
            UserMessages::Icon::Critical);
    });
}

void PurchaseOrderReportForm::onFieldGotFocus(int index) {
    CurrentFieldIndex = qint16(index);
    const QString tag = m_txtfields[index]->property("Tag").toString();
    m_toolbar->setProperty("LookupEnabled", !isBlank(tag));
}

void PurchaseOrderReportForm::onFieldKeyDown(int, short& keyCode, int) {
    Services::controlTools().HandleKeyDown(keyCode);
    QMetaObject::invokeMethod(m_toolbar, "ProcessKey", Qt::DirectConnection, Q_ARG(short, keyCode));
}

void PurchaseOrderReportForm::onFieldKeyPress(int index, short& charCode) {
    Services::controlTools().HandleKeyPress(m_txtfields[index], charCode);
}

void PurchaseOrderReportForm::onFieldMouseDown(int index, int button, int, double, double) {
    CurrentFieldIndex = qint16(index);
    if (button == 2)
        OpenLookup();
}

void PurchaseOrderReportForm::onOptionClick(int index) {
    // The detailed box belongs to the fulfilment report only; leaving that report clears it.
    if (index == 4) {
        m_chkCumplimientoDetallado->setVisible(true);
    } else {
        m_chkCumplimientoDetallado->setVisible(false);
        m_chkCumplimientoDetallado->setChecked(false);
    }
}

void PurchaseOrderReportForm::toolbarButtonClicked(const QString& key) {
    guarded([&] { onToolbarButtonClick(key); });
}

void PurchaseOrderReportForm::onToolbarButtonClick(const QString& key) {
    const QString command = key.toUpper();
    // The destination is set before every report, so screen and printer requests can alternate.
    if (sameText(command, QStringLiteral("PANTALLA"))) {
        ReportEngine& engine = Services::reportEngine();
        const qint32 destination = engine.ScreenDestination();
        engine.SetDestination(destination);
        GenerateReport();
    } else if (sameText(command, QStringLiteral("IMPRESORA"))) {
        ReportEngine& engine = Services::reportEngine();
        const qint32 destination = engine.PrinterDestination();
        engine.SetDestination(destination);
        GenerateReport();
    } else if (sameText(command, QStringLiteral("CERRAR"))) {
        qint16 cancel = 0;
        unload(cancel);
    } else if (sameText(command, QStringLiteral("CONSULTAR"))) {
        OpenLookup();
    }
}

void PurchaseOrderReportForm::unload(qint16&) {
    try {
        hide();
    } catch (...) {
    }
    endProgram(0);
}

void PurchaseOrderReportForm::closeEvent(QCloseEvent* event) {
    qint16 cancel = 0;
    unload(cancel);
    event->accept();
}

ReportFormInputs PurchaseOrderReportForm::currentInputs() const {
    ReportFormInputs inputs;
    for (const QRadioButton* option : m_optTipo)
        inputs.options.append({option->isChecked(), option->property("Tag").toString()});
    for (const QLineEdit* field : m_txtfields)
        inputs.txtfields.append({field->property("DataField").toString(), field->text()});
    inputs.ChkAgrupaProveedor = checkValue(m_chkAgrupaProveedor);
    inputs.ChkResaltaGarantias = checkValue(m_chkResaltaGarantias);
    inputs.ChkCumplimientoDetallado = checkValue(m_chkCumplimientoDetallado);
    inputs.TableAlias = TableAlias;
    return inputs;
}

void PurchaseOrderReportForm::GenerateReport() {
    m_lastRequest = ReportRequest();
    // Without a session every step of the request would fail on its own, one message each; the
    // user was told why at start-up.
    if (!Services::dataSession().IsOpen()) {
        Services::messages().showMessage(
            QStringLiteral("Aviso al Operador"),
            QStringLiteral("No hay una sesión abierta con la base de datos: no se puede generar el reporte."),
            UserMessages::Icon::Critical);
        return;
    }
    m_lastRequest = oc::GenerateReport(currentInputs(), FilterCriteria, &Services::reportEngine());
    // Once the user has read why a range was refused, the cursor waits in the field to mend.
    if (m_lastRequest.rejected()) {
        const QString fieldName = rangeFieldAtFault(m_lastRequest.rejection);
        for (QLineEdit* field : m_txtfields) {
            if (!fieldName.isEmpty() && sameText(field->property("DataField").toString(), fieldName)) {
                field->setFocus(Qt::OtherFocusReason);
                field->selectAll();
                break;
            }
        }
    }
}

void PurchaseOrderReportForm::OpenLookup() {
    if (CurrentFieldIndex < 0 || CurrentFieldIndex >= m_txtfields.size())
        return;
    const int index = CurrentFieldIndex;
    QLineEdit* field = m_txtfields[index];
    const QString tag = field->property("Tag").toString();
    if (tag.isEmpty())
        return;

    if (sameText(tag, QStringLiteral("FECHA"))) {
        // The calendar opens on the field's date, or on the date picked last.
        QString date = parseUserDate(field->text()).isValid() ? trimBlanks(field->text()) : PickedDate;
        Services::utilities().PickDate(date);
        // Cancelled: the field keeps what the user typed.
        if (isBlank(date))
            return;
        PickedDate = date;
        field->setText(PickedDate);
    } else {
        const QString returnColumn = lookupReturnColumn(tag);
        if (returnColumn.isEmpty())
            return;
        LookupService& lookup = Services::lookupService();
        lookup.SetReturnField(returnColumn);
        lookup.SetStartValue(trimBlanks(field->text()));
        QString extra1;
        QString extra2;
        lookup.ShowLookup(tag, QVariant(), extra1, extra2);
        const QVariant result = lookup.Result();
        // Cancelled: the field keeps what the user typed.
        if (!result.isValid() || result.isNull())
            return;
        field->setText(trimBlanks(result.toString()));
    }

    // The chosen value is confirmed as if typed and followed by Enter: the focus moves on from the
    // field, once.
    if (!field->hasFocus())
        field->setFocus(Qt::OtherFocusReason);
    short enter = 13;
    onFieldKeyDown(index, enter, 0);
}

} // namespace oc
