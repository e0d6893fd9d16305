#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class AddCataDialog;
}

// Creates one category below a given parent. The request is sent from the dialog itself and the
// dialog waits for it; on success it emits Result() and closes.
class AddCataDialog : public QDialog {
    Q_OBJECT
public:
    AddCataDialog(QWidget *parent, const QString &userId, const QString &secretKey, const QString &parentId,
                  const QString &parentName);
    ~AddCataDialog() override;

signals:
    void Result();

private slots:
    void on_addBtn_clicked();
    void on_cancelBtn_clicked();
    void CheckInputText(QString text);

private:
    // "success" or the text for the tip label.
    QString createCategory(const QString &name) const;

    std::unique_ptr<Ui::AddCataDialog> ui;
    const QString userId;
    const QString secretKey;
    const QString parentId;
};
