#pragma once

#include "api/WorkerOwner.h"

#include <QByteArray>
#include <QString>

// Performs one POST without a body off the GUI thread. Result's `ok` is true when the answer came
// with status 200; `body` is what arrived (empty when stopped or quitting). Meant to be run by a
// WorkerOwner.
class PostThread : public StoppableWorker {
    Q_OBJECT
public:
    explicit PostThread(const QString &url);

signals:
    void Result(bool ok, QByteArray body);

protected:
    void run() override;

private:
    const QString url;
};
