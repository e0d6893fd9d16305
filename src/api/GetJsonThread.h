#pragma once

#include "api/WorkerOwner.h"

#include <QString>

// Performs one GET off the GUI thread and hands back the body, or the word "error" (also when
// stopped or quitting). Meant to be run by a WorkerOwner.
class GetJsonThread : public StoppableWorker {
    Q_OBJECT
public:
    explicit GetJsonThread(const QString &url);

signals:
    void Result(QString body);

protected:
    void run() override;

private:
    const QString url;
};
