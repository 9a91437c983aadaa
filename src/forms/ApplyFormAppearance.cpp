/*
 * Sets a form's icon, colours and toolbar style through a StepRunner whose policy continues after
 * every ServiceError. The steps run in order: the INI file names an icon, programIconResource
 * turns that name into a drawn icon, and "corvane.ico" is tried only while the form's icon is
 * still null. The workstation then styles the form and the toolbar takes the global style.
 * programIconResource draws the program's icon for a single name.
 */
#include "ApplyFormAppearance.h"

#include "ModGlobal.h"
#include "Services.h"
#include "StepRunner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QLinearGradient>
#include <QObject>
#include <QPainter>
#include <QPixmap>

namespace oc {

namespace {

// The program's own icon: a purchase order sheet with a green tick.
QIcon drawProgramIcon() {
    QIcon icon;
    // Every size is drawn on a 32-unit grid and scaled, so at 16 pixels each coordinate is halved.
    for (const int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 32.0, size / 32.0);
        p.setPen(QPen(QColor(0x55, 0x5f, 0x69), 1.2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5, 2.5, 19, 26));
        p.setPen(QPen(QColor(0x2f, 0x74, 0xb5), 1.6));
        for (const double y : {8.0, 12.0, 16.0, 20.0})
            p.drawLine(QPointF(8.5, y), QPointF(20.5, y));
        QLinearGradient disc(0, 17, 0, 31);
        disc.setColorAt(0, QColor(0x5c, 0xc9, 0x6b));
        disc.setColorAt(1, QColor(0x23, 0x8a, 0x3a));
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(QPointF(23.5, 23.5), 7, 7);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(20, 23.5), QPointF(22.7, 26.2), QPointF(27, 21)}));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Every step of the appearance is optional: a failure is passed over.
StepRunner::Policy passOver() {
    return [](const ServiceError&) { return StepRunner::Outcome::Continue; };
}

} // namespace

QIcon programIconResource(const QString& name) {
    // The name is trimmed and compared ignoring case: " ordenescompra " also gives the drawn icon.
    if (name.trimmed().compare(QLatin1String("ORDENESCOMPRA"), Qt::CaseInsensitive) == 0)
        return drawProgramIcon();
    return {};
}

void ApplyFormAppearance(QObject* form) {
    StepRunner r(passOver());
    QString iconName;
    r.run([&] {
        r.step([&] {
            // When the INI file has no value, the default "ICONCORVANEMC" is read;
            // programIconResource returns a null icon for it, so the corvane.ico step decides.
            iconName = Services::iniFile().ReadValue(QStringLiteral("CN000pr.INI"), QStringLiteral("Iconos"),
                                                     QStringLiteral("IconoDelSistema"),
                                                     QStringLiteral("ICONCORVANEMC"));
        });
        r.step([&] {
            const QIcon icon = programIconResource(iconName);
            if (!icon.isNull())
                form->setProperty("windowIcon", icon);
        });
        // The file is looked up in the current folder, as the suite's installations expect.
        if (r.test([&] { return form->property("windowIcon").value<QIcon>().isNull(); }))
            r.step([&] {
                const QString file = QStringLiteral("corvane.ico");
                // A file that exists but cannot be read as an image leaves the icon unset instead
                // of setting a null icon.
                if (QFileInfo(file).isFile() && QImageReader(file).canRead())
                    form->setProperty("windowIcon", QIcon(file));
            });
        r.step([&] { Services::workstation().StyleForm(form); });
        r.step([&] {
            // findChild searches the whole tree under the form by object name.
            QObject* bar = form->findChild<QObject*>(QStringLiteral("PravikBar1"));
            // A toolbar without the property is left as it is (setProperty would add one).
            if (bar && bar->metaObject()->indexOfProperty("StyleBar") >= 0)
                bar->setProperty("StyleBar", modGlobal().ToolbarStyle);
        });
        // Pending events, such as repaints caused by the new style, are handled before the
        // function returns.
        QCoreApplication::processEvents();
    });
}

} // namespace oc
