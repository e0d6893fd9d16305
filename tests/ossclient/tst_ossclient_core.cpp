// The object storage client's building blocks: signing text, encodings, tables, CRC-64, HMAC-SHA1,
// file windows, addressing and the log formatter.
#include "OssTestSupport.h"

extern "C" {
#include "ossclient/aos_buf.h"
#include "ossclient/aos_crc64.h"
#include "ossclient/aos_crc64_variants.h"
#include "ossclient/aos_hmac.h"
#include "ossclient/oss_auth.h"
#include "ossclient/oss_util.h"
#include "ossclient/oss_xml.h"
}

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>

// Registers Pairs as a meta-type so the data tables can hold lists of headers and parameters.
Q_DECLARE_METATYPE(Pairs)

class TestOssClientCore : public QObject {
    Q_OBJECT

private slots:
    // The HTTP layer must initialise with result 0 before any test builds a request;
    // cleanupTestCase releases it after the last test.
    void initTestCase() { QCOMPARE(aos_http_io_initialize(nullptr, 0), 0); }
    void cleanupTestCase() { aos_http_io_deinitialize(); }

    void stringToSign_data();
    void stringToSign();
    void signingAddsDateOnlyWithoutXOssDate_data();
    void signingAddsDateOnlyWithoutXOssDate();
    void signingRefusesOverlongResource();
    void addressing_data();
    void addressing();
    void urlEncode_data();
    void urlEncode();
    void queryString_data();
    void queryString();
    void mimeType_data();
    void mimeType();
    void atoi64_data();
    void atoi64();
    void base64_data();
    void base64();
    void crc64CheckValue();
    void crc64MatchesTableAtEveryLengthAndAlignment_data() { addCrc64Variants(); }
    void crc64MatchesTableAtEveryLengthAndAlignment();
    void crc64CarriesAcrossCalls_data() { addCrc64Variants(); }
    void crc64CarriesAcrossCalls();
    void hmacSha1Rfc2202_data();
    void hmacSha1Rfc2202();
    void rangeRead_data();
    void rangeRead();
    void bufferGrowsAndKeepsBytes();
    void curlCodes_data();
    void curlCodes();
    void httpDateIsRfc1123();
    void listAnswerTruncation_data();
    void listAnswerTruncation();
    void logLineMasksCredentialsAndEndsOnce();

private:
    static void addCrc64Variants();
};

void TestOssClientCore::stringToSign_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<Pairs>("headers");
    QTest::addColumn<Pairs>("params");
    QTest::addColumn<QByteArray>("expected");

    // Expected strings follow the layout: method, Content-MD5, Content-Type, date, the signed
    // headers one per line, then the resource, with an empty line for each absent header.
    const QByteArray date = "Thu, 17 Nov 2005 18:49:58 GMT";
    // When x-oss-date is present, its value fills the date line and it is also listed among the
    // signed headers, while Date is ignored.
    QTest::newRow("x-oss-date signed instead of Date")
        << int(HTTP_PUT) << Pairs{{"x-oss-date", date}, {"Date", "ignored"}} << Pairs{}
        << "PUT\n\n\n" + date + "\nx-oss-date:" + date + "\n/b/o";
    // Only some query keys are signed: partNumber and uploadId are kept in name order, while
    // max-parts and part-number-marker are dropped.
    QTest::newRow("partNumber before uploadId, list keys left out")
        << int(HTTP_GET) << Pairs{{"Date", date}}
        << Pairs{{"uploadId", "U1"}, {"max-parts", "1000"}, {"part-number-marker", ""}, {"partNumber", "7"}}
        << "GET\n\n\n" + date + "\n/b/o?partNumber=7&uploadId=U1";
    // A parameter with an empty value is written as its bare name, without '='.
    QTest::newRow("uploads without =")
        << int(HTTP_POST) << Pairs{{"Date", date}, {"Content-Type", "video/mp4"}} << Pairs{{"uploads", ""}}
        << "POST\n\nvideo/mp4\n" + date + "\n/b/o?uploads";
    // Signed headers are sorted by name and their values trimmed of blanks and tabs. Only the
    // first three characters of a name are lowered, so X-OSS-Callback becomes x-oSS-Callback,
    // which sorts before x-oss-security-token because 'S' precedes 's'.
    QTest::newRow("callback before security token, values trimmed, three letters lowered")
        << int(HTTP_POST)
        << Pairs{{"x-oss-security-token", " T0K \t"}, {"Date", date}, {"Content-MD5", "md5=="}, {"X-OSS-Callback", "CB"}}
        << Pairs{{"uploadId", "U"}}
        << "POST\nmd5==\n\n" + date + "\nx-oSS-Callback:CB\nx-oss-security-token:T0K\n/b/o?uploadId=U";
    // A method value outside the enum writes UNKNOWN instead of failing.
    QTest::newRow("unknown method word") << 9 << Pairs{{"Date", date}} << Pairs{}
                                         << "UNKNOWN\n\n\n" + date + "\n/b/o";
}

void TestOssClientCore::stringToSign()
{
    QFETCH(int, method);
    QFETCH(Pairs, headers);
    QFETCH(Pairs, params);
    QFETCH(QByteArray, expected);
    ScopedPool pool;
    aos_string_t out = aos_null_string;
    // Every string and table comes from the slot's pool, which outlives the call and is destroyed
    // when the slot returns.
    QCOMPARE(oss_get_string_to_sign(pool.get(), http_method_e(method), "/b/o", makeTable(pool.get(), headers),
                                    makeTable(pool.get(), params), &out),
             0);
    QCOMPARE(bytes(out), expected);
}

void TestOssClientCore::signingAddsDateOnlyWithoutXOssDate_data()
{
    QTest::addColumn<bool>("withXOssDate");
    QTest::newRow("x-oss-date given") << true;
    QTest::newRow("no date given") << false;
}

void TestOssClientCore::signingAddsDateOnlyWithoutXOssDate()
{
    QFETCH(bool, withXOssDate);
    ScopedPool pool;
    aos_http_request_t *req = aos_http_request_create(pool.get());
    req->method = HTTP_PUT;
    req->resource = apr_pstrdup(pool.get(), "bucket/key.mp4");
    if (withXOssDate)
        apr_table_set(req->headers, "x-oss-date", "Thu, 17 Nov 2005 18:49:58 GMT");
    oss_config_t config{};
    config.access_key_id = poolString(pool.get(), "KEYID");
    config.access_key_secret = poolString(pool.get(), "secret");
    QCOMPARE(oss_sign_request(req, &config), 0);
    // The Date header is added only when x-oss-date is absent.
    QCOMPARE(apr_table_get(req->headers, "Date") != nullptr, !withXOssDate);

    aos_string_t toSign;
    // The expected header is recomputed independently: the string to sign over the resource with a
    // leading slash, HMAC-SHA1 keyed with the secret, then Base64, so the header must read 'OSS
    // id:signature'.
    QCOMPARE(oss_get_string_to_sign(pool.get(), req->method, "/bucket/key.mp4", req->headers, req->query_params, &toSign), 0);
    const QByteArray signature =
        QMessageAuthenticationCode::hash(bytes(toSign), "secret", QCryptographicHash::Sha1).toBase64();
    QCOMPARE(QByteArray(apr_table_get(req->headers, "Authorization")), "OSS KEYID:" + signature);
}

void TestOssClientCore::signingRefusesOverlongResource()
{
    ScopedPool pool;
    LogCapture log;
    aos_http_request_t *req = aos_http_request_create(pool.get());
    // A resource of 2047 characters is over the accepted length; the request is refused with an
    // invalid-argument code and a log line, and no Authorization header is added.
    req->resource = apr_pstrdup(pool.get(), QByteArray(2047, 'r').constData());
    oss_config_t config{};
    QCOMPARE(oss_sign_request(req, &config), int(AOSE_INVALID_ARGUMENT));
    QVERIFY(log.text().contains(QLatin1String("http resource too long")));
    QVERIFY(!apr_table_get(req->headers, "Authorization"));
}

void TestOssClientCore::addressing_data()
{
    QTest::addColumn<QByteArray>("endpoint");
    QTest::addColumn<QByteArray>("proto");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("uri");
    // A named host puts the bucket in front of the host and leaves only the object in the URI; a
    // scheme, when given, is split off into proto.
    QTest::newRow("named host: bucket in the host") << QByteArray("oss.example.com") << QByteArray("")
                                                    << QByteArray("bkt.oss.example.com") << QByteArray("dir/obj.mp4");
    QTest::newRow("https with port") << QByteArray("https://localhost:9000") << QByteArray("https://")
                                     << QByteArray("bkt.localhost:9000") << QByteArray("dir/obj.mp4");
    // An IPv4 endpoint, with or without a port, keeps its host unchanged and puts the bucket at
    // the start of the URI instead.
    QTest::newRow("bare IPv4 keeps the bucket in the URI") << QByteArray("10.1.2.3") << QByteArray("")
                                                           << QByteArray("10.1.2.3") << QByteArray("bkt/dir/obj.mp4");
    QTest::newRow("IPv4 with port") << QByteArray("http://127.0.0.1:8080") << QByteArray("http://")
                                    << QByteArray("127.0.0.1:8080") << QByteArray("bkt/dir/obj.mp4");
}

void TestOssClientCore::addressing()
{
    QFETCH(QByteArray, endpoint);
    QFETCH(QByteArray, proto);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, uri);
    ScopedPool pool;
    oss_request_options_t *options = oss_request_options_create(pool.get());
    options->config = oss_config_create(pool.get());
    options->config->endpoint = poolString(pool.get(), endpoint);
    aos_http_request_t *req = aos_http_request_create(pool.get());
    const aos_string_t bucket = poolString(pool.get(), "bkt");
    const aos_string_t object = poolString(pool.get(), "dir/obj.mp4");
    oss_init_object_request(options, &bucket, &object, req);
    QCOMPARE(QByteArray(req->proto), proto);
    QCOMPARE(QByteArray(req->host), host);
    QCOMPARE(QByteArray(req->uri), uri);
    // The resource used for signing is bucket/object whichever addressing style is chosen.
    QCOMPARE(QByteArray(req->resource), QByteArray("bkt/dir/obj.mp4"));
}

void TestOssClientCore::urlEncode_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("encoded");
    // Only letters, digits and - _ . ~ are kept; every other byte, including each byte of a UTF-8
    // character, becomes %XX in upper-case hex.
    QTest::newRow("space and tilde") << QByteArray("a b~c") << 1024 << 0 << QByteArray("a%20b~c");
    QTest::newRow("reserved and UTF-8") << QByteArray("x/y+z=\xE4\xB8\xAD") << 1024 << 0
                                        << QByteArray("x%2Fy%2Bz%3D%E4%B8%AD");
    QTest::newRow("unreserved kept") << QByteArray("Az09-_.") << 1024 << 0 << QByteArray("Az09-_.");
    // max bounds the source length: 1023 bytes pass and 1024 are refused.
    QTest::newRow("one below the limit") << QByteArray(1023, 'k') << 1024 << 0 << QByteArray(1023, 'k');
    // The refused row still finds 1023 encoded bytes in dest, so the encoder writes up to the
    // limit before it reports the error.
    QTest::newRow("key of 1024 refused") << QByteArray(1024, 'k') << 1024 << int(AOSE_INVALID_ARGUMENT)
                                         << QByteArray(1023, 'k');
}

void TestOssClientCore::urlEncode()
{
    QFETCH(QByteArray, source);
    QFETCH(int, max);
    QFETCH(int, result);
    QFETCH(QByteArray, encoded);
    // Sized for the worst case, where every source byte becomes three characters, plus the
    // terminator.
    QByteArray dest(max * 3 + 1, '\0');
    QCOMPARE(aos_url_encode(dest.data(), source.constData(), max), result);
    QCOMPARE(QByteArray(dest.constData()), encoded);
}

void TestOssClientCore::queryString_data()
{
    QTest::addColumn<Pairs>("params");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("query");
    // With no parameters the output string is not written at all and the result is 0.
    QTest::newRow("empty table leaves out alone") << Pairs{} << 0 << QByteArray("untouched");
    // The query starts with '?' and joins entries with '&' in table order; a key with an empty
    // value is written without '=', and keys and values are encoded.
    QTest::newRow("key alone, then pairs") << Pairs{{"uploads", ""}, {"a b", "c/d"}} << 0
                                           << QByteArray("?uploads&a%20b=c%2Fd");
    QTest::newRow("key of 1024 refused") << Pairs{{QByteArray(1024, 'k'), "v"}} << int(AOSE_INVALID_ARGUMENT)
                                         << QByteArray("untouched");
    // The limit applies after encoding: 400 slashes become 1200 characters as %2F. The accepted
    // piece of 1023 counts '?', 'k', '=' and 1020 letters.
    QTest::newRow("encoded piece reaching 1024 refused") << Pairs{{"k", QByteArray(400, '/')}}
                                                         << int(AOSE_INVALID_ARGUMENT) << QByteArray("untouched");
    QTest::newRow("piece of 1023 accepted") << Pairs{{"k", QByteArray(1020, 'v')}} << 0
                                            << "?k=" + QByteArray(1020, 'v');
}

void TestOssClientCore::queryString()
{
    QFETCH(Pairs, params);
    QFETCH(int, result);
    QFETCH(QByteArray, query);
    ScopedPool pool;
    LogCapture log;
    // Seeded with a marker so the refused rows can show that the output was left as it was.
    aos_string_t out = poolString(pool.get(), "untouched");
    QCOMPARE(aos_query_params_to_string(pool.get(), makeTable(pool.get(), params), &out), result);
    QCOMPARE(bytes(out), query);
    // Each refusal writes a log line and each success writes none.
    QCOMPARE(log.text().contains(QLatin1String("query params args too big")), result != 0);
}

void TestOssClientCore::mimeType_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("type");
    // The extension after the last dot picks the type, matched without regard to case.
    QTest::newRow(".MP4 any case") << QByteArray("clip.MP4") << QByteArray("video/mp4");
    QTest::newRow(".doc") << QByteArray("notes.v2.doc") << QByteArray("application/msword");
    // apk is taken from the last row of the lookup table, so the search must reach the end of the
    // table.
    QTest::newRow("last table row") << QByteArray("app.apk") << QByteArray("application/vnd.android.package-archive");
    QTest::newRow("ts") << QByteArray("a.ts") << QByteArray("video/MP2T");
    // An unknown extension falls back to a generic binary type, while a name with no dot gives no
    // type at all.
    QTest::newRow("unknown") << QByteArray("a.xyz") << QByteArray("application/octet-stream");
    QTest::newRow("no dot") << QByteArray("README") << QByteArray();
}

void TestOssClientCore::mimeType()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, type);
    // A null pointer from get_mime_type becomes an empty QByteArray here, so the no-dot row
    // compares equal to QByteArray().
    QCOMPARE(QByteArray(get_mime_type(name.constData())), type);
}

void TestOssClientCore::atoi64_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("overflow");
    // Leading blanks and one sign are skipped, and reading stops at the first non-digit.
    QTest::newRow("blanks and sign") << QByteArray("  \t-42") << qint64(-42) << false;
    QTest::newRow("plus, stops at non-digit") << QByteArray("+123abc") << qint64(123) << false;
    QTest::newRow("max") << QByteArray("9223372036854775807") << std::numeric_limits<qint64>::max() << false;
    QTest::newRow("min") << QByteArray("-9223372036854775808") << std::numeric_limits<qint64>::min() << false;
    // One past the largest value is reported through ERANGE, and -1 is the value expected back in
    // that case.
    QTest::newRow("overflow") << QByteArray("9223372036854775808") << qint64(-1) << true;
    QTest::newRow("no digits") << QByteArray("x1") << qint64(0) << false;
}

void TestOssClientCore::atoi64()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, value);
    QFETCH(bool, overflow);
    // Cleared first so that an errno left by earlier code cannot make a row pass or fail.
    errno = 0;
    QCOMPARE(qint64(aos_atoi64(text.constData())), value);
    QCOMPARE(errno == ERANGE, overflow);
}

void TestOssClientCore::base64_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one") << QByteArray("f");
    QTest::newRow("two") << QByteArray("fo");
    QTest::newRow("three") << QByteArray("foo");
    // Five bytes need padding, and these values produce encoded characters outside letters and
    // digits.
    QTest::newRow("binary with + and /") << QByteArray::fromHex("fbff3e00ff");
}

void TestOssClientCore::base64()
{
    QFETCH(QByteArray, input);
    // Exactly the padded length, four characters per started group of three bytes (5 bytes give
    // 8), with no room for a terminator; the result is cut to the returned length.
    QByteArray out((input.size() + 2) / 3 * 4, '\0');
    const int len = aos_base64_encode(reinterpret_cast<const unsigned char *>(input.constData()), input.size(), out.data());
    QCOMPARE(out.left(len), input.toBase64());
}

void TestOssClientCore::crc64CheckValue()
{
    // Starting from 0, the nine digit bytes must give this fixed check value.
    QCOMPARE(quint64(aos_crc64(0, "123456789", 9)), Q_UINT64_C(0x995DC9BBDF1939FA));
}

namespace {

QByteArray randomBytes(int size, quint32 seed)
{
    // The fixed seed makes the bytes identical on every run, so a failure repeats.
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &c : data)
        c = char(random.generate());
    return data;
}

} // namespace

// Every implementation this CPU runs, the table version included (its check value anchors the rest).
void TestOssClientCore::addCrc64Variants()
{
    // Each row is one implementation index, named after that implementation.
    QTest::addColumn<int>("variant");
    aos_crc64_variant_t variants[AOS_CRC64_MAX_VARIANTS];
    const int count = aos_crc64_variants(variants);
    QVERIFY(count >= 1);
    // Index 0 must be the table version, which the other CRC tests use as the reference.
    QCOMPARE(variants[0].name, "slicing-by-8");
    for (int i = 0; i < count; ++i)
        QTest::newRow(variants[i].name) << i;
}

// Lengths cover every tail of the 16-, 64- and 256-byte folding rounds, and several whole rounds.
void TestOssClientCore::crc64MatchesTableAtEveryLengthAndAlignment()
{
    QFETCH(int, variant);
    aos_crc64_variant_t variants[AOS_CRC64_MAX_VARIANTS];
    aos_crc64_variants(variants);
    // Each variant must first match the check value and then match the table version.
    const aos_crc64_fn table = variants[0].update, tested = variants[variant].update;
    QCOMPARE(quint64(tested(0, "123456789", 9)), Q_UINT64_C(0x995DC9BBDF1939FA));
    // Covers 1300 lengths at 16 start offsets; data holds 1316 bytes, so the longest read at
    // offset 15 still ends inside it.
    constexpr int maxLength = 1300, alignments = 16;
    const QByteArray data = randomBytes(maxLength + alignments, 20261212);
    QRandomGenerator start(7);
    for (int length = 0; length <= maxLength; ++length) {
        for (int offset = 0; offset < alignments; ++offset) {
            // A random starting CRC for each call checks that carried-in values are handled, not
            // only a start of 0.
            const uint64_t from = start.generate64();
            const char *p = data.constData() + offset;
            // QFAIL stops at the first mismatch and names its length and offset.
            if (tested(from, p, size_t(length)) != table(from, p, size_t(length)))
                QFAIL(qPrintable(QStringLiteral("length %1 at offset %2").arg(length).arg(offset)));
        }
    }
}

void TestOssClientCore::crc64CarriesAcrossCalls()
{
    QFETCH(int, variant);
    aos_crc64_variant_t variants[AOS_CRC64_MAX_VARIANTS];
    aos_crc64_variants(variants);
    // A little over 1 MiB, so the total does not split into whole blocks.
    const QByteArray data = randomBytes(1048576 + 13, 4093);
    const uint64_t whole = variants[0].update(0, data.constData(), size_t(data.size()));
    QCOMPARE(quint64(variants[variant].update(0, data.constData(), size_t(data.size()))), quint64(whole));
    QRandomGenerator cuts(11);
    uint64_t pieces = 0;
    for (int at = 0; at < data.size();) {
        // Pieces are 0 to 69999 bytes, clipped at the end; a zero-length piece must return the CRC
        // unchanged.
        const int length = qMin(int(cuts.bounded(70000)), data.size() - at);
        // Each call continues from the previous result, and the final value must equal one pass
        // over the whole buffer.
        pieces = variants[variant].update(pieces, data.constData() + at, size_t(length));
        at += length;
    }
    QCOMPARE(quint64(pieces), quint64(whole));
}

void TestOssClientCore::hmacSha1Rfc2202_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("digest");
    // Expected digests are lower-case hex, matching the form toHex produces in the test.
    QTest::newRow("1") << QByteArray(20, '\x0b') << QByteArray("Hi There")
                       << QByteArray("b617318655057264e28bc0b6fb378c8ef146be00");
    QTest::newRow("2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                       << QByteArray("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    QTest::newRow("3") << QByteArray(20, '\xaa') << QByteArray(50, '\xdd')
                       << QByteArray("125d7342b9ac11cd91a39af48aa17b4f63f175d3");
    QTest::newRow("4") << QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819")
                       << QByteArray(50, '\xcd') << QByteArray("4c9007f4026250c6bc8414f9bf50c86c2d7235da");
    QTest::newRow("5") << QByteArray(20, '\x0c') << QByteArray("Test With Truncation")
                       << QByteArray("4c1a03424b55e07fe7f27be1d58bb9324a9a5a04");
    // The 80-byte keys exceed SHA-1's 64-byte block, so HMAC hashes the key first; row 7 also
    // feeds more than one block of data.
    QTest::newRow("6 key longer than a block") << QByteArray(80, '\xaa')
                                               << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
                                               << QByteArray("aa4ae5e15272d00e95705637ce8a3b55ed402112");
    QTest::newRow("7") << QByteArray(80, '\xaa')
                       << QByteArray("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data")
                       << QByteArray("e8e99d0f45237d786d6bbaa7965c7808bbff1a91");
}

void TestOssClientCore::hmacSha1Rfc2202()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, digest);
    unsigned char out[AOS_SHA1_DIGEST_LEN];
    aos_hmac_sha1(out, reinterpret_cast<const unsigned char *>(key.constData()), key.size(),
                  reinterpret_cast<const unsigned char *>(data.constData()), data.size());
    // AOS_SHA1_DIGEST_LEN bytes of the result are taken and compared as hex.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), AOS_SHA1_DIGEST_LEN).toHex(), digest);
}

void TestOssClientCore::rangeRead_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<bool>("warned");
    // The range includes start and excludes end over a ten-byte file: 2 to 5 reads "234", and an
    // end beyond the file stops at its last byte.
    QTest::newRow("inside") << qint64(2) << qint64(5) << QByteArray("234") << false;
    QTest::newRow("end past the file") << qint64(7) << qint64(99) << QByteArray("789") << false;
    // Only a start past the file logs a warning and yields an empty window; a start equal to the
    // end reads nothing without a warning.
    QTest::newRow("start past the file: empty window") << qint64(50) << qint64(60) << QByteArray() << true;
    QTest::newRow("empty range") << qint64(4) << qint64(4) << QByteArray() << false;
}

void TestOssClientCore::rangeRead()
{
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(QByteArray, read);
    QFETCH(bool, warned);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ten.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("0123456789");
    file.close();

    ScopedPool pool;
    LogCapture log;
    aos_http_request_t *req = aos_http_request_create(pool.get());
    req->file_buf = aos_create_file_buf(pool.get());
    QCOMPARE(aos_open_file_for_range_read(pool.get(), path.toUtf8().constData(), start, end, req->file_buf), 0);
    QByteArray got;
    // A two-byte chunk forces several reads, so the window position must carry over between calls.
    char chunk[2];
    // Reading stops at the first call that returns 0 or less.
    for (int n; (n = aos_read_http_body_file(req, chunk, sizeof chunk)) > 0;)
        got.append(chunk, n);
    // The file handle is closed here, before the pool and the temporary directory go away.
    apr_file_close(req->file_buf->file);
    QCOMPARE(got, read);
    QCOMPARE(log.text().contains(QLatin1String("read range beyond file size")), warned);
}

void TestOssClientCore::bufferGrowsAndKeepsBytes()
{
    ScopedPool pool;
    // Starts at 256 bytes; the appended pieces total more than that, so the buffer must grow and
    // keep what it already holds.
    aos_buf_t *buf = aos_create_buf(pool.get(), 256);
    QByteArray expected;
    for (int i = 0; i < 100; ++i) {
        // Piece i is its number repeated i % 7 + 1 times; for example, 12 gives "12" six times.
        const QByteArray piece = QByteArray::number(i).repeated(i % 7 + 1);
        aos_buf_append_string(pool.get(), buf, piece.constData(), piece.size());
        expected += piece;
    }
    // The content runs from pos for aos_buf_size bytes.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(buf->pos), aos_buf_size(buf)), expected);
}

void TestOssClientCore::curlCodes_data()
{
    QTest::addColumn<int>("curl");
    QTest::addColumn<int>("library");
    QTest::newRow("cannot resolve proxy") << int(CURLE_COULDNT_RESOLVE_PROXY) << int(AOSE_NAME_LOOKUP_ERROR);
    QTest::newRow("cannot resolve host") << int(CURLE_COULDNT_RESOLVE_HOST) << int(AOSE_NAME_LOOKUP_ERROR);
    QTest::newRow("cannot connect") << int(CURLE_COULDNT_CONNECT) << int(AOSE_FAILED_CONNECT);
    // A cut-short answer, a write error and a timeout all map to the same connection-failed code.
    QTest::newRow("answer cut short") << int(CURLE_PARTIAL_FILE) << int(AOSE_CONNECTION_FAILED);
    QTest::newRow("write error") << int(CURLE_WRITE_ERROR) << int(AOSE_CONNECTION_FAILED);
    QTest::newRow("timeout") << int(CURLE_OPERATION_TIMEDOUT) << int(AOSE_CONNECTION_FAILED);
    QTest::newRow("out of memory") << int(CURLE_OUT_OF_MEMORY) << int(AOSE_OUT_MEMORY);
    QTest::newRow("peer certificate") << int(CURLE_PEER_FAILED_VERIFICATION) << int(AOSE_FAILED_VERIFICATION);
    // Another curl code is expected to become an internal error; only this one is tried.
    QTest::newRow("anything else") << int(CURLE_ABORTED_BY_CALLBACK) << int(AOSE_INTERNAL_ERROR);
}

void TestOssClientCore::curlCodes()
{
    QFETCH(int, curl);
    QFETCH(int, library);
    QCOMPARE(aos_curl_code_to_status(CURLcode(curl)), library);
}

void TestOssClientCore::httpDateIsRfc1123()
{
    char date[AOS_MAX_GMT_TIME_LEN];
    QCOMPARE(aos_get_gmt_str_time(date), 0);
    // The C locale supplies English day and month names; if parsing fails, the message shows the
    // raw text.
    const QDateTime parsed = QLocale::c().toDateTime(QString::fromLatin1(date), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    QVERIFY2(parsed.isValid(), date);
}

void TestOssClientCore::listAnswerTruncation_data()
{
    QTest::addColumn<QByteArray>("isTruncated");
    QTest::addColumn<int>("truncated");
    // A value reading false in any case means not truncated; any other value, even 0, means
    // truncated, and a missing element leaves the flag at 0.
    QTest::newRow("false in capitals") << QByteArray("<IsTruncated>FALSE</IsTruncated>") << 0;
    QTest::newRow("False") << QByteArray("<IsTruncated>False</IsTruncated>") << 0;
    QTest::newRow("true") << QByteArray("<IsTruncated>true</IsTruncated>") << 1;
    QTest::newRow("anything else") << QByteArray("<IsTruncated>0</IsTruncated>") << 1;
    QTest::newRow("missing") << QByteArray() << 0;
}

void TestOssClientCore::listAnswerTruncation()
{
    QFETCH(QByteArray, isTruncated);
    QFETCH(int, truncated);
    ScopedPool pool;
    const QByteArray xml = "<?xml version=\"1.0\"?><ListPartsResult><NextPartNumberMarker>2</NextPartNumberMarker>" +
                           isTruncated +
                           "<Part><PartNumber>1</PartNumber><ETag>\"E1\"</ETag><Size>5</Size></Part>"
                           "<Part><PartNumber>2</PartNumber><ETag>\"E2\"</ETag><Size>6</Size></Part></ListPartsResult>";
    // The parser reads the body as a list of buffers; here one buffer holds the whole document.
    aos_list_t body;
    aos_list_init(&body);
    aos_buf_t *buf = aos_create_buf(pool.get(), xml.size());
    aos_buf_append_string(pool.get(), buf, xml.constData(), xml.size());
    aos_list_add_tail(&buf->node, &body);
    oss_list_upload_part_params_t *params = oss_create_list_upload_part_params(pool.get());
    QCOMPARE(oss_list_parts_parse_from_body(pool.get(), &body, params), 0);
    QCOMPARE(params->truncated, truncated);
    QCOMPARE(bytes(params->next_part_number_marker), QByteArray("2"));
    QByteArray listed;
    aos_list_t *node;
    aos_list_for_each(node, &params->part_list)
    {
        auto *part = aos_list_entry(node, oss_list_part_content_t);
        listed += bytes(part->part_number) + ":" + bytes(part->etag) + ":" + bytes(part->size) + ";";
    }
    // Parts come out in document order with the ETag quotes kept.
    QCOMPARE(listed, QByteArray("1:\"E1\":5;2:\"E2\":6;"));
}

void TestOssClientCore::logLineMasksCredentialsAndEndsOnce()
{
    LogCapture log;
    // The first message carries credentials and two trailing newlines; the second is 5000 bytes
    // long.
    aos_log_format(AOS_LOG_ERROR, "dir/file.c", 12, "f", "Authorization: OSS id:SIG x-oss-security-token:TOK\n\n");
    aos_log_format(AOS_LOG_ERROR, "file.c", 13, "f", "%s", QByteArray(5000, 'x').constData());
    const QStringList lines = log.text().split(QLatin1Char('\n'));
    // Three pieces means two lines plus the empty text after the final newline, so the first
    // message's trailing newlines collapse into one.
    QCOMPARE(lines.size(), 3);
    // Neither the signature nor the token value may appear in the written line.
    QVERIFY(!lines[0].contains(QLatin1String("SIG")));
    QVERIFY(!lines[0].contains(QLatin1String("TOK")));
    // The overlong message is cut so that its line, without the newline, is 4090 characters long.
    QCOMPARE(lines[1].size(), 4090);
    // The message follows the source line after one blank, the directory of the file name left out.
    QVERIFY(QRegularExpression(QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \d+ file\.c:12 Authorization)"))
                .match(lines[0])
                .hasMatch());
}

QTEST_GUILESS_MAIN(TestOssClientCore)
#include "tst_ossclient_core.moc"
