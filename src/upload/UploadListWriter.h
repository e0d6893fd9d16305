#pragma once

#include "upload/transport/UploadIdentity.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QThread;
class UploadInfo;

// Writes uploadInfo.json while uploads run without holding up the window: the tasks are copied on
// the GUI thread (cheap, shared strings) and written by a thread of its own. A write asked for while
// one runs waits for it; only the newest of the waiting copies is written.
class UploadListWriter : public QObject {
    Q_OBJECT
public:
    UploadListWriter(QString filePath, Transport transport, QObject *parent = nullptr);
    // Waits for a running write and then writes the waiting copy, the newest list: a program that
    // ends without a final save must not leave an older one on disk. Only a local file is written.
    ~UploadListWriter() override;

    void writeInBackground(const QList<const UploadInfo *> &tasks);
    // The final save: waits for a running write, drops the waiting copy and writes these now.
    void writeNow(const QList<const UploadInfo *> &tasks);

signals:
    void written();

private:
    using Copies = std::vector<std::unique_ptr<UploadInfo>>;
    void startWriting(std::shared_ptr<Copies> copies);
    void writeFinished();

    const QString filePath;
    const Transport transport;
    std::unique_ptr<QThread> running;
    std::shared_ptr<Copies> waiting;
};
