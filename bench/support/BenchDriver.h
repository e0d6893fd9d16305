#pragma once
// The shape both upload benchmarks share: clients run as children of the benchmark's own program,
// the loopback rounds against the sink and the slow-link runs through the delay proxy.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>

namespace bench {

// A measured client: uploads the file at `path` to `server`; 0 on success.
using Client = int (*)(const QString &server, const QString &path);

// A client under test, one of the suite's `clients`, and the prefix of its RATIO names.
struct Tested {
    QString client; // "worker", "library"
    QString prefix; // "block", "oss", "oss-worker"
};

struct Suite {
    QList<Tested> tested;      // each is compared with the baselines in the same rounds
    QMap<QString, Client> clients; // also "libcurl" and "floor" for the loopback rounds
    QString slowLinkBaseline;  // the client run beside the tested ones through the delay proxy
    QString slowLinkLabel;     // its name in the output
    qint64 pieceSize;          // the file is cut into files of this size for the curl command line
    // The curl config (-K) sending the same requests: the pieces in order, `bytes` in all.
    std::function<void(QTextStream &out, const QString &sink, const QStringList &pieces, qint64 bytes)> writeCurlConfig;
};

// `program --child NAME SERVER PATH` runs one client ("idle" starts and ends without uploading);
// `program --slow-link` the slow-link runs; `program` the loopback rounds.
int benchMain(int argc, char **argv, const Suite &suite);

} // namespace bench
