#pragma once

#include <QDialog>

// Shows the last code copied on a page, with the video it belongs to. Leaves the clipboard alone.
class CopyCodeDialog : public QDialog {
    Q_OBJECT
public:
    CopyCodeDialog(QWidget *parent, const QString &codeType, const QString &title, const QString &code);

private slots:
    void on_copyBtn_clicked();
};
