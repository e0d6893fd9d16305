#include "library/ListRequests.h"

#include "api/RequestSignature.h"

namespace {

QString listBase(const QString &apiUrl, const ListAccount &account)
{
    return apiUrl + QStringLiteral("/v2/video/") + account.childUserId + QStringLiteral("/list");
}

QList<UrlParam> firstPage(qint64 ptime)
{
    return {{QStringLiteral("numPerPage"), QStringLiteral("100")},
            {QStringLiteral("pageNum"), QStringLiteral("1")},
            {QStringLiteral("ptime"), QString::number(ptime)}};
}

} // namespace

QString videoListUrl(const QString &apiUrl, const ListAccount &account, const QString &cataFlag,
                     const QString &cataId, qint64 ptime)
{
    const QList<UrlParam> params = QList<UrlParam>{{QStringLiteral("cataflag"), cataFlag},
                                                   {QStringLiteral("cataid"), cataId}} +
                                   firstPage(ptime);
    return signedUrl(listBase(apiUrl, account), params, account.secretKey);
}

QString videoSearchUrl(const QString &apiUrl, const ListAccount &account, const QString &keyword, qint64 ptime)
{
    // The keyword is free text: "&", "=", "#" or "%" sent raw would cut or change the query, so it is
    // escaped like every other free-text value; a blank still travels as "%20". The signature covers
    // the keyword as typed.
    const QList<UrlParam> params =
        QList<UrlParam>{{QStringLiteral("cataflag"), QStringLiteral("0")},
                        {QStringLiteral("cataid"), QStringLiteral("1")},
                        {QStringLiteral("keyword"), keyword, true, UrlValueEncoding::UrlEncoded}} +
        firstPage(ptime);
    return signedUrl(listBase(apiUrl, account), params, account.secretKey);
}
