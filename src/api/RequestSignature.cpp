/*
 * Builds the service's signed URLs. The signed parameters are sorted by the UTF-8 bytes of their
 * names and joined as "name=value" with "&". The secret key follows directly, and the whole is
 * hashed with SHA-1 in upper-case hex. signedUrl adds that hash as "sign", sorts every parameter
 * the same way and writes each value in its own encoding.
 */
#include "api/RequestSignature.h"

#include <QCryptographicHash>
#include <QStringList>
#include <algorithm>

namespace {

// Byte order of the UTF-8 names, as the service sorts them.
bool nameLess(const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); }

// The signature is built over raw values; only here are they escaped for the URL, and AsIs leaves
// the value untouched.
QString encodedValue(const UrlParam &param)
{
    switch (param.encoding) {
    case UrlValueEncoding::UrlEncoded:
        return urlEncode(param.value);
    case UrlValueEncoding::BlanksOnly:
        return QString(param.value).replace(QLatin1Char(' '), QLatin1String("%20"));
    case UrlValueEncoding::AsIs:
        break;
    }
    return param.value;
}

} // namespace

QString urlEncode(QString text)
{
    // "%" comes first, so "a b" becomes "a%20b", not "a%2520b".
    static const char *const escapes[][2] = {
        {"%", "%25"}, {" ", "%20"}, {"+", "%2B"}, {"/", "%2F"},
        {"?", "%3F"}, {"#", "%23"}, {"&", "%26"}, {"=", "%3D"},
    };
    for (const auto &escape : escapes)
        text.replace(QLatin1String(escape[0]), QLatin1String(escape[1]));
    return text;
}

QString hexDigest(const QByteArray &bytes, QCryptographicHash::Algorithm algorithm)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, algorithm).toHex());
}

QString requestSignature(SignedPairs pairs, const QString &secretKey)
{
    // stable_sort keeps pairs with equal names in the order given.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto &a, const auto &b) { return nameLess(a.first, b.first); });
    QStringList joined;
    for (const auto &pair : pairs)
        joined << pair.first + QLatin1Char('=') + pair.second;
    const QByteArray text = (joined.join(QLatin1Char('&')) + secretKey).toUtf8();
    return hexDigest(text, QCryptographicHash::Sha1).toUpper();
}

QString signedUrl(const QString &base, QList<UrlParam> params, const QString &secretKey)
{
    SignedPairs signedPairs;
    for (const UrlParam &param : params) {
        if (param.isSigned)
            signedPairs.append({param.name, param.value});
    }
    // The sign itself is not signed and is written as is, sorted in among the other names.
    params.append({QStringLiteral("sign"), requestSignature(signedPairs, secretKey), false,
                   UrlValueEncoding::AsIs});
    std::stable_sort(params.begin(), params.end(),
                     [](const UrlParam &a, const UrlParam &b) { return nameLess(a.name, b.name); });
    QStringList query;
    for (const UrlParam &param : params)
        query << param.name + QLatin1Char('=') + encodedValue(param);
    return base + QLatin1Char('?') + query.join(QLatin1Char('&'));
}
