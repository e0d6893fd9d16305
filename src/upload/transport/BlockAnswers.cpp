/*
 * Reads the bodies of the block transport's answers: the text "ctx" of a confirmed block, and how
 * a file answer ends, judged by its "hash" and the JSON nested in its "response".
 */
#include "upload/transport/BlockAnswers.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace BlockAnswers {

std::optional<QString> blockContext(const QByteArray &body)
{
    const QJsonValue context = QJsonDocument::fromJson(body).object().value(QStringLiteral("ctx"));
    if (!context.isString())
        return std::nullopt;
    return context.toString();
}

MadeFile madeFile(const QByteArray &body)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    // A body that is not a JSON object reads as an empty object, so it also ends here as Failed.
    if (!object.contains(QStringLiteral("hash")))
        return MadeFile::Failed;
    const QByteArray response = object.value(QStringLiteral("response")).toString().toUtf8();
    const int data = QJsonDocument::fromJson(response).object().value(QStringLiteral("data")).toInt(0);
    return data == 0 ? MadeFile::DataZero : MadeFile::Made;
}

} // namespace BlockAnswers
