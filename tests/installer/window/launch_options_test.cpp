// The pure rules behind start-up and the status box: option scanning, the preferred
// language, the appearance request and the reading of a status text.
#include <QTest>

#include "installer/window/appearance.h"
#include "installer/window/command_line.h"
#include "installer/window/launch_options.h"
#include "installer/window/preferred_language.h"
#include "installer/window/status_texts.h"

using namespace lumensnap::window;

// Table-driven checks of functions that turn an argument list, language tags or a status text into
// a value, with no application object and no window. Qt Test runs each slot once per row of the
// table filled by the slot of the same name ending in _data, and QFETCH must name the same column
// and type as addColumn. Argument rows begin with the program path, because the functions receive
// the whole list. Layout constants pick some expected results, so the same tables serve both
// editions.
class LaunchOptionsTest : public QObject {
    Q_OBJECT

  private slots:
    // An empty optional stands both for an absent option and for one with nothing after it. Only
    // commandLineAnswers below tells the two apart.
    void valueAfterFirstOccurrence_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("option");
        QTest::addColumn<std::optional<QString>>("value");
        const QString lang = "--language";
        QTest::newRow("absent") << QStringList{"helper"} << lang << std::optional<QString>();
        QTest::newRow("value") << QStringList{"helper", lang, "ja"} << lang
                               << std::optional<QString>("ja");
        // The scan stops at the first match: index 1 matches, index 2 gives "ja", and the later
        // "en" has no effect.
        QTest::newRow("first occurrence only") << QStringList{"helper", lang, "ja", lang, "en"}
                                               << lang << std::optional<QString>("ja");
        QTest::newRow("last argument")
            << QStringList{"helper", "--dark", lang} << lang << std::optional<QString>();
        QTest::newRow("first is last, later ignored too")
            << QStringList{"helper", lang} << lang << std::optional<QString>();
        // The next argument is taken as it stands, even when it is an option word itself.
        QTest::newRow("value looks like an option")
            << QStringList{"helper", lang, "--dark"} << lang << std::optional<QString>("--dark");
        // An argument must equal the option as a whole, so "--language=ja" does not match and "x"
        // is not taken as its value.
        QTest::newRow("joined with equals is no option")
            << QStringList{"helper", "--language=ja", "x"} << lang << std::optional<QString>();
        QTest::newRow("case-sensitive word")
            << QStringList{"helper", "--Language", "ja"} << lang << std::optional<QString>();
        // The scan starts at index 0, so a program path equal to the option matches too.
        // commandLineAnswer differs here and skips the path.
        QTest::newRow("program path counts")
            << QStringList{lang, "ja"} << lang << std::optional<QString>("ja");
    }
    void valueAfterFirstOccurrence() {
        QFETCH(QStringList, args);
        QFETCH(QString, option);
        QFETCH(std::optional<QString>, value);
        QCOMPARE(valueAfterFirst(args, option), value);
    }

    void preferredLanguage_data() {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<bool>("japanese");
        QTest::newRow("ja-JP first") << QStringList{"ja-JP", "en-US"} << true;
        QTest::newRow("ja first") << QStringList{"ja"} << true;
        // The first entry decides, and by its language, not its region: "en-JP" gives false
        // although "ja-JP" follows.
        QTest::newRow("en-JP first") << QStringList{"en-JP", "ja-JP"} << false;
        // An empty list must give false without a look at its first entry.
        QTest::newRow("empty") << QStringList{} << false;
        QTest::newRow("zh-CN first") << QStringList{"zh-CN", "ja"} << false;
    }
    void preferredLanguage() {
        QFETCH(QStringList, preferred);
        QFETCH(bool, japanese);
        QCOMPARE(prefersJapanese(preferred), japanese);
    }

    void appearanceRequest_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<std::optional<Appearance>>("appearance");
        QTest::newRow("none") << QStringList{"helper"} << std::optional<Appearance>();
        QTest::newRow("light") << QStringList{"helper", "--light"}
                               << std::optional(Appearance::light);
        QTest::newRow("dark") << QStringList{"helper", "--dark"} << std::optional(Appearance::dark);
        // Dark wins by precedence, not by position; this row and the next hold the same two
        // options in both orders.
        QTest::newRow("dark wins after light")
            << QStringList{"helper", "--light", "--dark"} << std::optional(Appearance::dark);
        QTest::newRow("dark wins before light")
            << QStringList{"helper", "--dark", "--light"} << std::optional(Appearance::dark);
        // Appearance words are found wherever they stand. Here "--dark" is the language value and
        // the dark request at once.
        QTest::newRow("dark as another option's value")
            << QStringList{"helper", "--language", "--dark"} << std::optional(Appearance::dark);
    }
    void appearanceRequest() {
        QFETCH(QStringList, args);
        QFETCH(std::optional<Appearance>, appearance);
        QCOMPARE(requestedAppearance(args), appearance);
    }

    void previewScaleOption_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("scale");
        QTest::newRow("default") << QStringList{"helper"} << 1;
        QTest::newRow("two") << QStringList{"helper", "--preview-scale", "2"} << 2;
        // An unsupported scale falls back to 1 and is not clamped to the nearest supported one, so
        // 3 does not become 2.
        QTest::newRow("unsupported") << QStringList{"helper", "--preview-scale", "3"} << 1;
        QTest::newRow("last") << QStringList{"helper", "--preview-scale"} << 1;
    }
    void previewScaleOption() {
        QFETCH(QStringList, args);
        QFETCH(int, scale);
        QCOMPARE(previewScale(args), scale);
    }

    void stateOfStatusText_data() {
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<QString>("state");
        QTest::newRow("not installed") << "Not installed. No clipboard data was accessed."
                                       << "notInstalled";
        // The comparison is case-sensitive, and a text that matches no known beginning counts as
        // "installed". A reworded status text would therefore change the state without any error.
        QTest::newRow("lower case is another text")
            << "not installed. No clipboard data was accessed."
            << "installed";
        QTest::newRow("installed")
            << "Installed 0.4.2. Integrity matches its receipt. Run Check helper connection in "
               "Chrome to verify the browser link."
            << "installed";
        QTest::newRow("prefix must lead") << " Not installed"
                                          << "installed";
        // The edition decides whether this text has a state of its own; without one it takes the
        // same fallback as other unmatched texts.
        QTest::newRow("update ready")
            << "Update ready. Installed 0.4.0 (host 0123456789ab); this Helper carries 0.4.2 "
               "(host ba9876543210)."
            << (lumensnap::layout::tellsUpdateReady ? "updateReady" : "installed");
    }
    void stateOfStatusText() {
        QFETCH(QString, statusText);
        QFETCH(QString, state);
        QCOMPARE(stateForStatusText(statusText), state);
    }

    // The Linux edition answers --help, --version and a missing value before any window; the
    // reference launch options answer none of them.
    void commandLineAnswers_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");  // -1: the window opens
        QTest::addColumn<QString>("said");
        QTest::newRow("nothing") << QStringList{"helper"} << -1 << "";
        QTest::newRow("help") << QStringList{"helper", "--help"} << 0 << "Usage: lumensnap-helper";
        // Help is looked for before missing values, so the trailing "--language" does not turn
        // this into status 2.
        QTest::newRow("help wins over a missing value")
            << QStringList{"helper", "--dark", "--help", "--language"} << 0 << "Usage: ";
        QTest::newRow("version") << QStringList{"helper", "--version"} << 0
                                 << "Lumensnap Helper 0.4.2\n";
        QTest::newRow("language without its value")
            << QStringList{"helper", "--dark", "--language"} << 2
            << "lumensnap-helper: --language needs a value (see lumensnap-helper --help)\n";
        QTest::newRow("render-preview without its value")
            << QStringList{"helper", "--render-preview"} << 2
            << "lumensnap-helper: --render-preview needs a value (see lumensnap-helper --help)\n";
        // Something follows "--language", so no value is missing and the window opens, in line
        // with valueAfterFirst.
        QTest::newRow("an option as the value is a value")
            << QStringList{"helper", "--language", "--dark"} << -1 << "";
        // The path is skipped here; otherwise a lone "--language" in first place would be reported
        // as lacking its value.
        QTest::newRow("the program path is no option") << QStringList{"--language"} << -1 << "";
    }
    void commandLineAnswers() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, said);
        const auto answer = commandLineAnswer(args);
        // Where the edition has no command-line usage, each row expects no answer, whatever status
        // and text it lists.
        if (!lumensnap::layout::commandLineUsage || status < 0) {
            QCOMPARE(answer.has_value(), false);
            return;
        }
        // QVERIFY leaves the slot on failure, so the dereferences below are reached only with an
        // answer present.
        QVERIFY(answer);
        QCOMPARE(answer->status, status);
        // Status 0 speaks on standard output and status 2 on standard error; the other stream must
        // stay empty.
        const QString& stream = status == 0 ? answer->standardOutput : answer->standardError;
        // Only the beginning is compared, so the help text can grow without a change to the table.
        QVERIFY2(stream.startsWith(said), qPrintable(stream));
        QCOMPARE((status == 0 ? answer->standardError : answer->standardOutput), QString());
        if (status == 2) QCOMPARE(stream.count(u'\n'), 1);  // one line
    }
};

// No QCoreApplication exists while these tests run, so the functions under test must not come to
// depend on one.
QTEST_APPLESS_MAIN(LaunchOptionsTest)
#include "launch_options_test.moc"
