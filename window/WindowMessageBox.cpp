/*
 * Builds a plain-text message box whose only answer is OK, and blocks in it until it is closed.
 */
#include "window/WindowMessageBox.h"

#include "window/ControlSupport.h"

#include <QMessageBox>

WindowMessageBox::WindowMessageBox(QWidget *p, const QString &c)
    : parent(p)
    , caption(c)
{
}

std::unique_ptr<QMessageBox> WindowMessageBox::Make(const std::string &text) const
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, caption, DisplayLines(text),
                                             QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    box->setDefaultButton(QMessageBox::Ok);
    // Escape and the box's close button count as OK.
    box->setEscapeButton(QMessageBox::Ok);
    return box;
}

void WindowMessageBox::Show(const std::string &text)
{
    // The box lives until exec returns and is then destroyed.
    Make(text)->exec();
}
