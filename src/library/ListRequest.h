#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

class GetJsonThread;

// Runs one page's list or search requests on worker threads without the GUI thread ever waiting for
// the network. A request that outlives its time limit is answered with "error"; a newer request
// supersedes the outstanding one. A superseded worker runs on unheard: its answer is dropped and it is
// deleted once it has finished.
class ListRequest : public QObject {
    Q_OBJECT
public:
    // The seam for tests: makes the worker of one URL.
    using WorkerFactory = std::function<GetJsonThread *(const QString &url)>;

    explicit ListRequest(QObject *parent = nullptr);
    ~ListRequest() override;

    void start(const QString &url);
    bool isOutstanding() const { return !current.isNull(); }
    void setTimeLimit(int milliseconds) { timeLimit.setInterval(milliseconds); }
    void setWorkerFactory(WorkerFactory factory) { makeWorker = std::move(factory); }

signals:
    // The body of the latest request, or "error" when it failed or took too long.
    void answered(QString body);
    // A superseded request's answer arrived and was ignored.
    void staleAnswerDropped();

private:
    void abandonCurrent();
    void receive(GetJsonThread *worker, const QString &body);
    void reap(GetJsonThread *worker);

    WorkerFactory makeWorker;
    QPointer<GetJsonThread> current;
    QList<GetJsonThread *> live;
    QTimer timeLimit;
};
