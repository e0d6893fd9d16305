// The upload initialisation answer of either transport, and the masked copy of it the log gets.
#include "ScratchFile.h"
#include "upload/transport/FirstPhase.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Every credential of the answer's data must be masked in the copy for the log.
void checkMasked(const QByteArray &body)
{
    const QJsonObject data = QJsonDocument::fromJson(body).object().value(QStringLiteral("data")).toObject();
    if (data.isEmpty())
        return;
    const QJsonObject masked =
        QJsonDocument::fromJson(maskedInitAnswer(body)).object().value(QStringLiteral("data")).toObject();
    for (const char *secret : {"uploadToken", "accessId", "accessKey", "token"}) {
        if (data.contains(QLatin1String(secret)) && masked.value(QLatin1String(secret)) != QStringLiteral("***"))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = bytesOf(data, size);
    readInitAnswer(body);
    checkMasked(body);
    return 0;
}
