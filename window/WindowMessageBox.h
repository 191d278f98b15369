#pragma once

#include "control/MessageBox.h"

#include <QString>

#include <memory>

class QMessageBox;
class QWidget;

// A modal message over the window, titled with the window's caption, with one OK button. It
// returns when the subject has pressed OK.
class WindowMessageBox : public MessageBox
{
public:
    WindowMessageBox(QWidget *parent, const QString &caption);

    void Show(const std::string &text) override;
    // The box as it will be shown, not yet open.
    std::unique_ptr<QMessageBox> Make(const std::string &text) const;

private:
    QWidget *parent;
    QString caption;
};
