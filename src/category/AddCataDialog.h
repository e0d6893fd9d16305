#pragma once

#include "api/WorkerOwner.h"

#include <QDialog>
#include <memory>

namespace Ui {
class AddCataDialog;
}

// Creates one category below a given parent. The request runs on a worker while the dialog stays
// usable; on success the dialog emits Result() and closes. Closing it mid-request abandons the request.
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
    void addCataResultSlot(bool ok, QByteArray body);

private:
    std::unique_ptr<Ui::AddCataDialog> ui;
    // Ends within WorkerOwner::stopLimitMs when the dialog goes away.
    WorkerOwner addRequest;
    const QString userId;
    const QString secretKey;
    const QString parentId;
};
