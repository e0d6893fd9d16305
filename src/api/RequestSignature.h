#pragma once

#include <QCryptographicHash>
#include <QList>
#include <QPair>
#include <QString>

// How a parameter's value is written into the URL. The signature always covers the raw value.
enum class UrlValueEncoding {
    AsIs,        // numbers, ids, the sign
    UrlEncoded,  // free text: names, titles, e-mail addresses
    BlanksOnly,  // the search keyword: only blanks become %20
};

struct UrlParam {
    QString name;
    QString value;
    bool isSigned = true;
    UrlValueEncoding encoding = UrlValueEncoding::AsIs;
};

using SignedPairs = QList<QPair<QString, QString>>;

// Escapes exactly the eight characters the service expects, "%" first so escapes are not escaped again.
QString urlEncode(QString text);

// Lower-case hex digest of `bytes`, as the service writes digests.
QString hexDigest(const QByteArray &bytes, QCryptographicHash::Algorithm algorithm);

// Upper-case hex SHA-1 of the pairs sorted by name ("a=1&b=2") followed directly by the key.
QString requestSignature(SignedPairs pairs, const QString &secretKey);

// base + "?" + every parameter and `sign`, in ascending name order.
QString signedUrl(const QString &base, QList<UrlParam> params, const QString &secretKey);
