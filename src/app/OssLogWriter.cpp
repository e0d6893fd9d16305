/*
 * Gives the object storage library a writer that hands each of its log lines, masked, to qWarning
 * with an "aos:" prefix, so they reach the installed message handler.
 */
#include "app/OssLogWriter.h"

extern "C" {
#include "ossclient/aos_log.h"
}

#include <QDebug>
#include <QRegularExpression>

namespace {

void writeToProgramLog(const char *line, int len, void *)
{
    qWarning().noquote() << "aos:" << maskedOssLogLine(QString::fromUtf8(line, len));
}

} // namespace

void routeOssLogToProgramLog() { aos_log_set_writer(&writeToProgramLog, nullptr); }

QString maskedOssLogLine(const QString &line)
{
    static const QRegularExpression credentialElement(
        QStringLiteral("<((?:OSS)?AccessKeyId|SignatureProvided|StringToSign(?:Bytes)?|SecurityToken)>[^<]*"),
        QRegularExpression::CaseInsensitiveOption);
    QString masked = line;
    // Keeps each credential element's opening tag and replaces its text, up to the next "<", with
    // "***"; matching ignores case.
    masked.replace(credentialElement, QStringLiteral("<\\1>***"));
    while (masked.endsWith(QLatin1Char('\n')))
        masked.chop(1);
    return masked;
}
