#pragma once

#include <QString>
#include <QThread>

// Performs one GET off the GUI thread and hands back the body, or the word "error".
class GetJsonThread : public QThread {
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
