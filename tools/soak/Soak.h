#pragma once

#include "upload/transport/UploadIdentity.h"

#include <QList>
#include <QString>

struct SoakOptions {
    QString mode;   // "crash" or "fault"
    QList<Transport> transports{Transport::Block, Transport::Oss};
    QString root;   // where the clients and their files live; a temporary folder when empty
    quint32 seed = 1;
    // How long the scheduler waits before it starts failed uploads again (10 s in the program).
    int retryMs = 200;
    // crash soak
    int kills = 50;
    // fault soak
    int uploads = 100;
    double probability = 0.1;
    int stallSeconds = 40;
    int timeLimitSeconds = 1800;
};

// Each prints its figures per transport and returns 0 when nothing was lost or wrong.
int runCrashSoak(const SoakOptions &options, const QString &root);
int runFaultSoak(const SoakOptions &options, const QString &root);
