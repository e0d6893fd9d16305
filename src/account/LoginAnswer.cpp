/*
 * Turns the typed credentials into the login and category request URLs, and reads the service's
 * answers into what the dialog shows or keeps. The login answer is read in steps: isAccepted comes
 * first, then refusalText for a refusal, or loginData, isSpaceLow and accountFromLoginData for an
 * accepted answer. checkCategoryAnswer then reads the answer to the signed category request built
 * from that account. Nothing here touches widgets or keeps state between calls.
 */
#include "account/LoginAnswer.h"

#include "api/JsonNumber.h"

#include "api/Clock.h"
#include "api/RequestSignature.h"
#include "api/ServiceConfig.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <limits>

namespace {

// 1024³ = 1073741824 bytes, the threshold of isSpaceLow; 536870912 remaining bytes count as low.
constexpr qint64 oneGiB = 1024LL * 1024 * 1024;

qint64 remainBytes(const QJsonObject &data)
{
    return truncatedInteger(data.value(QStringLiteral("remainBytes")));
}

QString remainSpaceText(qint64 bytes)
{
    // Divided in float three times by 1024 and printed with two decimals: 1610612736 bytes gives
    // "1.50", and a negative count gives a negative text.
    const float gib = static_cast<float>(bytes) / 1024.0f / 1024.0f / 1024.0f;
    return QString::number(gib, 'f', 2);
}

} // namespace

namespace LoginAnswer {

QString loginUrl(const QString &email, const QString &password)
{
    // The password is sent only as digests: the first 20 characters of hexDigest's SHA-1 text,
    // upper-cased, and the whole MD5 text. The email is URL-encoded; the digests are not.
    const QString sha1 = hexDigest(password.toUtf8(), QCryptographicHash::Sha1).left(20).toUpper();
    const QString md5 = hexDigest(password.toUtf8(), QCryptographicHash::Md5);
    return ServiceConfig::apiUrl() + QStringLiteral("/v2/user/login?email=") + urlEncode(email)
           + QStringLiteral("&password=") + sha1 + QStringLiteral("&passwordMd5=") + md5;
}

QString categoryUrl(const QString &effectiveUserId, const QString &secretKey)
{
    const QString base = ServiceConfig::apiUrl() + QStringLiteral("/v2/video/") + effectiveUserId + QStringLiteral("/cata");
    // The only parameter besides the signature is ptime, the clock's milliseconds since the epoch,
    // which the service may refuse as too old or illegal.
    return signedUrl(base, {UrlParam{QStringLiteral("ptime"), QString::number(Clock::currentPtime())}}, secretKey);
}

bool isAccepted(const QString &answer)
{
    // A substring test on the raw text: any answer containing "rtoken" anywhere counts as
    // accepted, whether it is JSON or not.
    return answer.contains(QLatin1String("rtoken"));
}

QString refusalText(const QString &answer)
{
    // Only the exact text "error" gets the network text. Any other answer is matched against the
    // phrases in list order, and the first contained phrase wins; with no match the text is empty.
    if (answer == QLatin1String("error"))
        return QStringLiteral("服务器异常，请检查网络");
    static const QList<QPair<QString, QString>> phrases{
        {QStringLiteral("password error"), QStringLiteral("密码有误, 登录失败")},
        {QStringLiteral("user is not exist"), QStringLiteral("用户不存在,登录失败")},
        {QStringLiteral("user status error"), QStringLiteral("您的账号状态异常")},
        {QStringLiteral("user expired"), QStringLiteral("您的账号已过期")},
        {QStringLiteral("sub user not allow"), QStringLiteral("请勿使用直播账号登录")},
    };
    for (const auto &phrase : phrases) {
        if (answer.contains(phrase.first))
            return phrase.second;
    }
    return QString();
}

std::optional<QJsonObject> loginData(const QString &answer)
{
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8());
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    // Both checks are needed. A non-object document yields an empty object whose missing "data" is
    // not an object, and a "data" that is null, a string or an array also gives nullopt.
    if (!document.isObject() || !data.isObject())
        return std::nullopt;
    return data.toObject();
}

bool isSpaceLow(const QJsonObject &data)
{
    return remainBytes(data) < oneGiB;
}

AccountInfo accountFromLoginData(const QJsonObject &data, const QString &usrName)
{
    AccountInfo account;
    account.usrName = usrName;
    account.userId = data.value(QStringLiteral("userId")).toString();
    const QString childUserId = data.value(QStringLiteral("childUserId")).toString();
    // A missing or empty childUserId falls back to userId, and this is the id the dialog signs the
    // category request for: {"userId":"7"} gives childUserId "7".
    account.childUserId = childUserId.isEmpty() ? account.userId : childUserId;
    account.remainSpace = remainSpaceText(remainBytes(data));
    account.packageType = data.value(QStringLiteral("packageType")).toString();
    account.secretKey = data.value(QStringLiteral("secretKey")).toString();
    // Missing fields give empty strings and leftDay 0, which the dialog treats as no days left.
    account.leftDay = data.value(QStringLiteral("leftDay")).toInt();
    account.uploadType = data.value(QStringLiteral("uploadType")).toString();
    return account;
}

CategoryCheck checkCategoryAnswer(const QString &answer)
{
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8());
    // A text that is not a JSON object gives the default check: not passed, with no text.
    if (!document.isObject())
        return {};
    const QJsonObject object = document.object();
    // A missing or non-numeric code reads as 0 and counts as refused. Only the two ptime messages
    // get a text; any other refusal leaves the text empty.
    if (object.value(QStringLiteral("code")).toInt() != 200) {
        const QString message = object.value(QStringLiteral("message")).toString();
        const bool clockRefused = message == QLatin1String("ptime is too old.")
                                  || message == QLatin1String("ptime is illegal.");
        return {false, clockRefused ? QStringLiteral("系统时间错误，请检查系统时间") : QString()};
    }
    const QJsonObject data = object.value(QStringLiteral("data")).toObject();
    // Refused only when both hold: userLevel 4 together with cataid 0. For example, userLevel 4
    // with cataid 12 passes.
    const bool noCategoryRights = data.value(QStringLiteral("userLevel")).toInt() == 4
                                  && truncatedInteger(data.value(QStringLiteral("cataid"))) == 0;
    if (noCategoryRights)
        return {false, QStringLiteral("您没有目录权限，登录失败")};
    return {true, QString()};
}

} // namespace LoginAnswer
