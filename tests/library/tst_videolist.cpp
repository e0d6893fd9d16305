/*
 * Checks the helpers the video library uses to turn a list answer into shown text. It covers title
 * entity decoding, status and time texts, thumbnail addresses, JSON answer parsing, embed snippets
 * and the signed search address. Each X_data slot declares columns and rows, and QtTest then runs
 * slot X once per row, reading that row's values with QFETCH. initTestCase runs before the other
 * slots and pins the time zone, which the timeStamp rows depend on. Most tests call one free
 * function and compare its result, while parseAnswer and answerFieldsAreStrings inspect the
 * VideoInfo list that parseVideoList returns.
 */
#include "api/RequestSignature.h"
#include "library/EmbedCode.h"
#include "library/ListRequests.h"
#include "library/VideoList.h"

#include <QtTest>
#include <ctime>

// Registers ListOutcome with the meta-type system so parseAnswer_data can use it as a column type
// and QFETCH can read it back.
Q_DECLARE_METATYPE(ListOutcome)

namespace {

// Joins the titles with '|' so a whole list is compared in one QCOMPARE; an empty list and a list
// holding one empty title both give an empty string, so rows expecting "" cannot tell them apart.
QString titles(const QList<VideoInfo> &videos)
{
    QStringList list;
    for (const VideoInfo &v : videos)
        list << v.title;
    return list.join(QLatin1Char('|'));
}

} // namespace

class TestVideoList : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void decodeTitle_data();
    void decodeTitle();
    void statusText_data();
    void statusText();
    void timeStamp_data();
    void timeStamp();
    void thumbnailAddress_data();
    void thumbnailAddress();
    void parseAnswer_data();
    void parseAnswer();
    void answerFieldsAreStrings();
    void embedCodes_data();
    void embedCodes();
    void searchUrlSignsTheKeywordAsTyped_data();
    void searchUrlSignsTheKeywordAsTyped();
};

void TestVideoList::initTestCase()
{
    // Time stamps are shown in local time; pin it so the expected texts hold everywhere.
    qputenv("TZ", "UTC");
    // tzset makes the C runtime reread TZ after qputenv; without it, local-time conversions could
    // keep the zone read at start-up.
    tzset();
}

void TestVideoList::decodeTitle_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "第一课" << "第一课";
    QTest::newRow("brackets and quote") << "a&#040;b&#041; it&#039;s" << "a(b) it's";
    QTest::newRow("ampersand") << "Tom &amp; Jerry" << "Tom & Jerry";
    // &amp;#040; decodes once to &#040; and stops there; a second pass would turn it into '('.
    QTest::newRow("escaped entity is not decoded twice") << "&amp;#040;" << "&#040;";
    // Upper-case entity names and an entity without its closing ';' are left as they are.
    QTest::newRow("case-sensitive") << "&AMP;&#040" << "&AMP;&#040";
}

void TestVideoList::decodeTitle()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QCOMPARE(::decodeTitle(stored), shown);
}

void TestVideoList::statusText_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("text");
    // Each code maps to a fixed text: 60 and 61 share one text, and 0 and an empty status share
    // another.
    QTest::newRow("5") << "5" << "上传中";
    QTest::newRow("60") << "60" << "已发布";
    QTest::newRow("61") << "61" << "已发布";
    QTest::newRow("10") << "10" << "等待编码";
    QTest::newRow("20") << "20" << "正在编码";
    QTest::newRow("50") << "50" << "等待审核";
    QTest::newRow("51") << "51" << "审核不通过";
    QTest::newRow("-1") << "-1" << "已删除";
    QTest::newRow("0") << "0" << "文件损坏或其它";
    QTest::newRow("empty") << "" << "文件损坏或其它";
}

void TestVideoList::statusText()
{
    QFETCH(QString, status);
    QFETCH(QString, text);
    QCOMPARE(videoStatusText(status), text);
}

void TestVideoList::timeStamp_data()
{
    QTest::addColumn<QString>("ptime");
    QTest::addColumn<QString>("text");
    // 1700000000123 ms loses its 123 ms and becomes 1700000000 s, which is 2023-11-14 22:13:20 in
    // UTC; the date parts are not zero-padded but the time parts are, as 2020-1-3 02:02:03 shows.
    QTest::newRow("13-digit milliseconds") << "1700000000123" << "2023-11-14 22:13:20";
    QTest::newRow("no leading zeros in the date") << "1578016923000" << "2020-1-3 02:02:03";
    // A value that does not parse as a number, or an empty one, is read as 0 and shown as the
    // epoch.
    QTest::newRow("not a number") << "abc1700000000" << "1970-1-1 00:00:00";
    QTest::newRow("empty") << "" << "1970-1-1 00:00:00";
}

void TestVideoList::timeStamp()
{
    QFETCH(QString, ptime);
    QFETCH(QString, text);
    QCOMPARE(timeStampText(ptime), text);
}

void TestVideoList::thumbnailAddress_data()
{
    QTest::addColumn<QString>("vid");
    QTest::addColumn<QString>("url");
    const QString vid = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz");
    // The path holds the first character, the first ten characters, a one-character segment ('v'
    // for this vid) and the first 32 characters followed by _0.jpg; pieces a short vid cannot fill
    // come out empty, which produces the doubled slashes in the short and empty rows.
    QTest::newRow("full vid") << vid << "http://img/uimage/0/0123456789/v/0123456789abcdefghijklmnopqrstuv_0.jpg";
    QTest::newRow("short vid") << "abc" << "http://img/uimage/a/abc//abc_0.jpg";
    QTest::newRow("empty vid") << "" << "http://img/uimage////_0.jpg";
}

void TestVideoList::thumbnailAddress()
{
    QFETCH(QString, vid);
    QFETCH(QString, url);
    // The base address is passed without a trailing slash; the function supplies the separators
    // itself.
    QCOMPARE(thumbnailUrl(QStringLiteral("http://img"), vid), url);
}

void TestVideoList::parseAnswer_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<ListOutcome>("outcome");
    QTest::addColumn<QString>("shownTitles");
    // Titles keep their list order and are entity-decoded, and the extra numeric code field does
    // not change the result.
    QTest::newRow("two videos in order")
        << R"({"code":200,"status":"200","data":[{"title":"b&amp;c"},{"title":"a"}]})" << ListOutcome::Listed
        << "b&c|a";
    QTest::newRow("empty list") << R"({"status":"200","data":[]})" << ListOutcome::Listed << "";
    // Text that is not JSON at all, such as this error marker, fails in the same way as cut-off
    // JSON.
    QTest::newRow("worker failure") << "error" << ListOutcome::Failed << "";
    QTest::newRow("garbled") << R"({"status":"200","data":[)" << ListOutcome::Failed << "";
    QTest::newRow("not an object") << R"([{"title":"a"}])" << ListOutcome::Failed << "";
    // status must be the string "200"; the same value as a JSON number is refused, as are a
    // non-array or missing data field.
    QTest::newRow("status as a number") << R"({"status":200,"data":[]})" << ListOutcome::Failed << "";
    QTest::newRow("data not an array") << R"({"status":"200","data":{}})" << ListOutcome::Failed << "";
    QTest::newRow("missing data") << R"({"status":"200"})" << ListOutcome::Failed << "";
    // The clock refusal is recognised from the message text alone: the illegal row has no status
    // field, yet it is not a plain failure.
    QTest::newRow("clock too old") << R"({"status":"error","message":"ptime is too old."})"
                                   << ListOutcome::ClockRefused << "";
    QTest::newRow("clock illegal") << R"({"code":400,"message":"ptime is illegal."})" << ListOutcome::ClockRefused
                                   << "";
    // Message matching is exact and case-sensitive, and any other refusal message stays a plain
    // failure.
    QTest::newRow("clock check is case-sensitive") << R"({"message":"PTIME IS too old."})" << ListOutcome::Failed
                                                   << "";
    QTest::newRow("other refusal") << R"({"status":"error","message":"sign error"})" << ListOutcome::Failed << "";
}

void TestVideoList::parseAnswer()
{
    QFETCH(QString, json);
    QFETCH(ListOutcome, outcome);
    QFETCH(QString, shownTitles);
    const VideoListAnswer answer = parseVideoList(json);
    QCOMPARE(answer.outcome, outcome);
    QCOMPARE(titles(answer.videos), shownTitles);
}

void TestVideoList::answerFieldsAreStrings()
{
    // The second element has numeric vid and times values and a null width, and the third element
    // is a plain string instead of an object.
    const VideoListAnswer answer = parseVideoList(QStringLiteral(
        R"({"status":"200","data":[{"vid":"v1","title":"t","duration":"00:01:02","times":"7","status":"60",)"
        R"("ptime":"1700000000000","playerwidth":"800","playerheight":"600","cataid":"10","cataname":"课"},)"
        R"({"vid":5,"times":7,"playerwidth":null},"not an object"]})"));
    // The non-object element still produces an entry, so the list length follows the length of the
    // JSON array.
    QCOMPARE(answer.videos.size(), 3);
    const VideoInfo &full = answer.videos.at(0);
    QCOMPARE(QStringList({full.vid, full.duration, full.times, full.status, full.ptime, full.playerwidth,
                          full.playerheight, full.cataid, full.cataname}),
             QStringList({"v1", "00:01:02", "7", "60", "1700000000000", "800", "600", "10", "课"}));
    // Values of another JSON type, missing keys and a non-object element read as empty strings.
    for (const VideoInfo &odd : {answer.videos.at(1), answer.videos.at(2)})
        QVERIFY(odd.vid.isEmpty() && odd.times.isEmpty() && odd.playerwidth.isEmpty() && odd.title.isEmpty());
}

void TestVideoList::embedCodes_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<QString>("code");
    const int manage = int(CodePage::Manage);
    const int search = int(CodePage::Search);
    // Index 0 gives the raw vid, with a type name that differs by page; indexes 1 to 3 build
    // player addresses from the host passed to embedCode.
    QTest::newRow("vid, manage page") << manage << 0 << "Vid" << "v9";
    QTest::newRow("vid, search page") << search << 0 << "VID" << "v9";
    QTest::newRow("flash") << search << 1 << "Flash" << "http://play.test/videos/player.swf?vid=v9";
    // The video carries no player sizes, so width and height come out as empty quoted values.
    QTest::newRow("object snippet with empty sizes")
        << manage << 2 << "Html"
        << "<OBJECT classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" width=\"\" height=\"\" "
           "id=\"tavixplayerv9\"><PARAM NAME=movie VALUE=\"http://play.test/videos/player.swf\" /><param "
           "name=\"allowscriptaccess\" value=\"always\" /><param name=\"wmode\" value=\"Transparent\" /><param "
           "name=\"flashvars\" value=\"vid=v9\" /><param name=\"allowFullScreen\" value=\"true\" /><EMBED "
           "src=\"http://play.test/videos/player.swf\" width=\"\" height=\"\"  "
           "TYPE=\"application/x-shockwave-flash\" allowscriptaccess=\"always\" wmode=\"Transparent\" "
           "name=\"tavixplayerv9\" allowFullScreen=\"true\" flashvars=\"vid=v9\"></EMBED></OBJECT>";
    // The script snippet uses CRLF line ends and a protocol-relative script address.
    QTest::newRow("script snippet with empty sizes")
        << manage << 3 << "Js"
        << "<script src='//play.test/script/tavixplayer.min.js'></script>\r\n<div id='tvx_v9'></div>\r\n"
           "<script>\r\nvar player = tavixObject('#tvx_v9').videoPlayer({\r\n    'width':'',\r\n  'height':'',\r\n"
           "'vid' : 'v9'\r\n});\r\n</script>";
}

void TestVideoList::embedCodes()
{
    QFETCH(int, page);
    QFETCH(int, index);
    QFETCH(QString, typeName);
    QFETCH(QString, code);
    // Only vid is set; every other VideoInfo field stays empty, which is why the snippets hold
    // empty sizes.
    VideoInfo video;
    video.vid = QStringLiteral("v9");
    const auto built = embedCode(CodePage(page), index, video, QStringLiteral("play.test"));
    QVERIFY(built);
    QCOMPARE(built->typeName, typeName);
    QCOMPARE(built->text, code);
    // A negative index yields an empty result instead of a snippet.
    QVERIFY(!embedCode(CodePage(page), -1, video, QStringLiteral("play.test")));
    // The type names offered for picking follow the four indexes in order.
    QCOMPARE(codeTypeItems(), QStringList({"Vid", "Flash", "Html", "Js"}));
}

void TestVideoList::searchUrlSignsTheKeywordAsTyped_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("sent");
    // The keyword is percent-encoded in the address, with a blank as %20, and & and = escaped so
    // they cannot split the query.
    QTest::newRow("blank") << "第一 课" << "第一%20课";
    QTest::newRow("ampersand and equals") << "a&b=c" << "a%26b%3Dc";
}

void TestVideoList::searchUrlSignsTheKeywordAsTyped()
{
    QFETCH(QString, keyword);
    QFETCH(QString, sent);
    // The credential pair supplies the id placed in the path and the key used for signing; the
    // time stamp is fixed so the signature can be reproduced.
    const QString url = videoSearchUrl(QStringLiteral("http://api"), {QStringLiteral("42"), QStringLiteral("key")},
                                       keyword, 1700000000000);
    // The signature is built over the keyword as typed, not its encoded form, and over the
    // parameters in name order, the same order they take in the address.
    const QString sign = requestSignature({{"cataflag", "0"}, {"cataid", "1"}, {"keyword", keyword},
                                           {"numPerPage", "100"}, {"pageNum", "1"}, {"ptime", "1700000000000"}},
                                          QStringLiteral("key"));
    QCOMPARE(url, QStringLiteral("http://api/v2/video/42/list?cataflag=0&cataid=1&keyword=") + sent +
                      QStringLiteral("&numPerPage=100&pageNum=1&ptime=1700000000000&sign=") + sign);
}

QTEST_GUILESS_MAIN(TestVideoList)
#include "tst_videolist.moc"
