#include "window/ControlSupport.h"

#include "control/FormDesign.h"
#include "text/Windows1252.h"

#include <QApplication>
#include <QRegion>
#include <QStyle>
#include <QStyleFactory>

#include <utility>

void RepaintList::Changed(QWidget *widget)
{
    for (const QPointer<QWidget> &known : widgets)
        if (known == widget)
            return;
    widgets.append(widget);
}

bool RepaintList::RepaintChanged()
{
    // All of them in one pass over the window: one paint and one hand-over to the display
    // server, however many controls changed.
    const QList<QPointer<QWidget>> pending = std::exchange(widgets, {});
    QWidget *window = nullptr;
    QRegion area;
    for (const QPointer<QWidget> &widget : pending) {
        if (!widget || !widget->isVisible())
            continue;
        window = widget->window();
        area += QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    }
    if (!window)
        return false;
    window->repaint(area);
    return true;
}

void UseClassicStyle()
{
    // The plain Windows look: flat frames and buttons that paint in a fraction of the time of the
    // default look's rounded, shaded ones, so a new stimulus reaches the screen sooner.
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(style);
}

QFont ControlFont(float points)
{
    QFont font;
    font.setFamilies({QString::fromLatin1(FormDesign::ControlFace),
                      QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setPointSizeF(static_cast<double>(points));
    return font;
}

QString DisplayText(const std::string &windows1252)
{
    return QString::fromStdString(Windows1252ToUtf8(windows1252));
}

std::string StoredText(const QString &display)
{
    return Utf8ToWindows1252(display.toStdString());
}

QString DisplayLines(const std::string &windows1252)
{
    QString text = DisplayText(windows1252);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}
