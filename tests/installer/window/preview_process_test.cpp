// The built "Lumensnap Helper" bundle, run as a process: what the build put into it, and
// preview rendering end to end (no display needed, exit statuses, the file it writes).
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "helper_fixture.h"
#include "layout/platform_layout.h"
#include "lumensnap/build_config.h"
#include "lumensnap/release_flags.h"

using lumensnap::window::testing::HelperFixture;

namespace {

// Starts the built Helper as a child process and judges it by exit status, output streams and the
// files it leaves; two tests instead read the bundle's resources and load them into a delegate
// inside the test process. The executable paths are fixed at build time. Child runs take their
// environment from withoutDisplay(), except the one that needs a window. The tests share one
// temporary folder as HOME and mostly as working directory, so each uses its own file names and
// removes leftovers where a stale file could pass for a result.
const QString helperPath = QStringLiteral(LUMENSNAP_HELPER_PATH);
const QString hostPath = QStringLiteral(LUMENSNAP_HOST_PATH);

// A file that cannot be opened gives the same empty array as an empty file. Callers must rule out
// emptiness before comparing two results, or two unreadable files would count as equal.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Resources lies beside the folder of the executable: "X.app/Contents/MacOS/Helper" gives
// "X.app/Contents/MacOS/../Resources".
QString resourcesOf(const QString& executable) {
    return QFileInfo(executable).absolutePath() + "/../Resources";
}

// The defaults describe a failure, so a run that never finished cannot be mistaken for a normal
// exit with status 0.
struct Run {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
};

}  // namespace

class PreviewProcessTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;

    // No display of any kind: rendering must not need one.
    QProcessEnvironment withoutDisplay() const {
        // The rest of the caller's environment is kept, since the child may need it to start, for
        // instance to find its libraries.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes as well: a value such as "offscreen", set for the test run, would
        // reach the child and hide that it needs a display.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"}) {
            environment.remove(name);
        }
        // Anything looked up or written under HOME stays in the temporary folder, away from the
        // user's own files.
        environment.insert("HOME", folder.path());
        return environment;
    }

    // Runs one process to its end in the shared folder. A failed start and a timeout both come
    // back as the default Run.
    Run run(const QStringList& args, const QString& executable = helperPath) {
        QProcess process;
        process.setProcessEnvironment(withoutDisplay());
        process.setWorkingDirectory(folder.path());
        process.start(executable, args);
        if (!process.waitForFinished(30000)) {
            process.kill();
            // The second wait lets the killed process end before its QProcess is destroyed.
            process.waitForFinished();
            return {};
        }
        return {process.exitCode(), process.exitStatus()};
    }

  private slots:
    void bundleCarriesTheBuiltHost() {
        const QByteArray host = contentsOf(hostPath);
        // Without this check, a missing host and a missing copy would both read as empty and
        // compare equal.
        QVERIFY(!host.isEmpty());
        QCOMPARE(contentsOf(resourcesOf(helperPath) + "/lumensnap-host"), host);
        // Equal bytes do not prove this: a copy can lose its execute permission.
        QVERIFY(QFileInfo(resourcesOf(helperPath) + "/lumensnap-host").isExecutable());

        // parse() throws on empty or malformed text and at() on an absent key, so a broken
        // release.json cannot pass as a default value.
        const auto release = nlohmann::json::parse(
            contentsOf(resourcesOf(helperPath) + "/release.json").toStdString());
        // The digest is taken from the built host itself. toHex() gives lower-case digits, so
        // release.json must hold them in lower case too.
        QCOMPARE(QString::fromStdString(release.at("hostSHA256").get<std::string>()),
                 QString(QCryptographicHash::hash(host, QCryptographicHash::Sha256).toHex()));
        QCOMPARE(release.at("version").get<std::string>(), std::string("0.4.2"));
        QCOMPARE(release.at("extensionID").get<std::string>(),
                 std::string(lumensnap::build::extensionID));
        QCOMPARE(release.at("production").get<bool>(), lumensnap::build::production);
        QCOMPARE(release.at("distributionReady").get<bool>(), lumensnap::build::distributionReady);
    }

    // The bundle's own resources make a working core.
    void bundleLoads() {
        // Declared before the delegate and therefore destroyed after it.
        HelperFixture fixture;
        auto environment = fixture.environment();
        // Only the resource folder is replaced by the real bundle's; the other parts of the
        // environment remain the fixture's.
        environment.resourceFolder = [] {
            return std::filesystem::path(resourcesOf(helperPath).toStdString());
        };
        lumensnap::window::HelperDelegate delegate({helperPath}, {"en"}, environment);
        QCOMPARE(delegate.applicationDidFinishLaunching(), std::nullopt);
        QVERIFY2(delegate.core, qPrintable(delegate.diagnostic));
        // Launching alone does not determine the state; it stays "unknown" until check() runs
        // below.
        QCOMPARE(delegate.state, QString("unknown"));
        QVERIFY(delegate.checkButton->isEnabled());
        delegate.check();
        QCOMPARE(delegate.state, QString("notInstalled"));
    }

    void rendersWithoutDisplay_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("background");
        const QColor light(0xec, 0xec, 0xec), dark(0x32, 0x32, 0x32);
        QTest::newRow("en light") << QStringList{"--language", "en", "--light"} << QSize(660, 650)
                                  << light;
        QTest::newRow("ja dark installed")
            << QStringList{"--preview-state", "installed", "--language", "ja", "--dark"}
            << QSize(660, 650) << dark;
        // The scale multiplies the pixel size: 660 by 650 at scale 2 gives 1320 by 1300.
        QTest::newRow("error, twice the density")
            << QStringList{"--preview-state", "error", "--preview-scale", "2", "--light"}
            << QSize(1320, 1300) << light;
    }
    void rendersWithoutDisplay() {
        QFETCH(QStringList, options);
        QFETCH(QSize, size);
        QFETCH(QColor, background);
        const QString path = folder.filePath("preview.png");
        // The rows share one file name. A run that wrote nothing would otherwise pass on the image
        // of the row before.
        QFile::remove(path);
        const Run result = run(options + QStringList{"--render-preview", path});
        QCOMPARE(result.exitStatus, QProcess::NormalExit);
        QCOMPARE(result.exitCode, 0);
        const QByteArray png = contentsOf(path);
        // The PNG signature is checked on the raw bytes, apart from the decoder. An empty array
        // from a missing file fails here as well.
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        const QImage image = QImage::fromData(png, "PNG");
        QCOMPARE(image.size(), size);
        // A point close to the corner, where only the background is expected. The comparison is
        // exact and includes alpha, so a translucent background fails too.
        QCOMPARE(image.pixelColor(2, 2), background);
    }

    void replacesAnExistingFile() {
        const QString path = folder.filePath("existing.png");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not an image at all");
        // Closing flushes the text to disk before the child starts, so the Helper really meets an
        // existing file.
        file.close();
        QCOMPARE(run({"--render-preview", path}).exitCode, 0);
        QCOMPARE(QImage(path).size(), QSize(660, 650));
    }

    void relativePathCountsFromTheWorkingFolder() {
        QFile::remove(folder.filePath("relative.png"));
        QCOMPARE(run({"--render-preview", "relative.png"}).exitCode, 0);
        // The image is read by its full path, because run() sets the working directory of the
        // child only, not of this process.
        QCOMPARE(QImage(folder.filePath("relative.png")).size(), QSize(660, 650));
    }

    void missingFolderFails() {
        const QString path = folder.filePath("no-such-folder/preview.png");
        const Run result = run({"--render-preview", path});
        QCOMPARE(result.exitStatus, QProcess::NormalExit);
        // A failed write ends with status 2, and the Helper must not create the missing folder to
        // make the write succeed.
        QCOMPARE(result.exitCode, 2);
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(folder.filePath("no-such-folder")));
    }

    // Rendering reads neither release.json nor the payload.
    void rendersFromABareBundle() {
        // The usual bundle depth is rebuilt with nothing but the executable, so there is no
        // Resources folder beside MacOS to read from.
        const QString macos = folder.filePath("Bare Helper.app/Contents/MacOS");
        QVERIFY(QDir().mkpath(macos));
        const QString executable = macos + "/Lumensnap Helper";
        // QFile::copy does not overwrite and would return false if a file were already there.
        QFile::remove(executable);
        QVERIFY(QFile::copy(helperPath, executable));
        const QString path = folder.filePath("bare.png");
        QCOMPARE(
            run({"--preview-state", "packageError", "--render-preview", path}, executable).exitCode,
            0);
        QCOMPARE(QImage(path).size(), QSize(660, 650));
    }

    // Under a file size limit the Helper is not killed by SIGXFSZ: the write fails and the
    // program goes on to report it (here as a preview that could not be written).
    void aFileSizeLimitFailsTheWriteInsteadOfKillingTheHelper() {
        const QString path = folder.filePath("limited.png");
        QFile::remove(path);
        QProcess process;
        process.setProcessEnvironment(withoutDisplay());
        process.setWorkingDirectory(folder.path());
        // The modifier runs in the child between fork and exec. The limit survives exec and holds
        // for the Helper, while this process can still write freely.
        process.setChildProcessModifier([] {
            // Soft and hard limit are both 4096 bytes, so an ordinary process cannot raise the
            // limit again. The test relies on the image being larger than that.
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        process.start(helperPath, {"--render-preview", path});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(!QFileInfo::exists(path));
        // The trailing wildcard also finds temporary files named after the target, such as
        // "limited.png.abc", so a failed write may leave no partial file behind.
        QVERIFY(
            QDir(folder.path()).entryList({"limited.png*"}, QDir::Files | QDir::Hidden).isEmpty());
    }

    // Without a display the window cannot open: the Helper says so plainly and ends with status
    // 1, instead of the toolkit's abort and its advice to reinstall.
    void withoutDisplayItSaysWhatItNeeds_data() {
        QTest::addColumn<QString>("display");
        QTest::newRow("no display named") << QString();
        // This row relies on no X server listening at :97.
        QTest::newRow("a display that is not there") << QString(":97");
    }
    void withoutDisplayItSaysWhatItNeeds() {
        QFETCH(QString, display);
        QProcess process;
        QProcessEnvironment environment = withoutDisplay();
        if (!display.isEmpty()) environment.insert("DISPLAY", display);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder.path());
        // "--light" asks for no preview, so the Helper takes the path that opens the window.
        process.start(helperPath, {"--light"});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        const QString said = QString::fromUtf8(process.readAllStandardError());
        // The message must come first on standard error, with no toolkit output before it.
        QVERIFY2(said.startsWith("Lumensnap Helper needs a graphical session"), qPrintable(said));
        QVERIFY2(said.contains("--render-preview"), qPrintable(said));
        QVERIFY2(!said.contains("Reinstalling"), qPrintable(said));
    }

    // The no-display message follows the language the window would have had.
    void withoutDisplayItSpeaksTheLanguage_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("begins");
        QTest::newRow("Japanese locale") << "ja_JP.UTF-8" << QStringList{}
                                         << "Lumensnap Helperにはグラフィカルセッションが必要です";
        // An explicit "--language" outranks the locale, here English over a Japanese one and in
        // the next row Japanese over a neutral one.
        QTest::newRow("English asked for") << "ja_JP.UTF-8" << QStringList{"--language", "en"}
                                           << "Lumensnap Helper needs a graphical session";
        QTest::newRow("Japanese asked for")
            << "C.UTF-8" << QStringList{"--language", "ja"}
            << "Lumensnap Helperにはグラフィカルセッションが必要です";
    }
    void withoutDisplayItSpeaksTheLanguage() {
        QFETCH(QString, lang);
        QFETCH(QStringList, args);
        QFETCH(QString, begins);
        QProcess process;
        QProcessEnvironment environment = withoutDisplay();
        // These variables take precedence over LANG, so a value inherited from the tester's
        // session could override the locale of the row.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) environment.remove(name);
        environment.insert("LANG", lang);
        process.setProcessEnvironment(environment);
        process.start(helperPath, args);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 1);
        const QString said = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(said.startsWith(begins), qPrintable(said));
        QVERIFY2(said.contains("--render-preview"), qPrintable(said));
    }

    // --help and --version print and end with status 0, with or without a display; an option
    // without its value is a usage error of one line (the Linux edition; the reference opens
    // the window for all of these).
    void commandLineWithoutTheWindow_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: lumensnap-helper"
                              << "";
        QTest::newRow("version") << QStringList{"--light", "--version"} << 0
                                 << "Lumensnap Helper 0.4.2\n"
                                 << "";
        QTest::newRow("language without its value")
            << QStringList{"--language"} << 2 << ""
            << "lumensnap-helper: --language needs a value (see lumensnap-helper --help)\n";
    }
    void commandLineWithoutTheWindow() {
        if (!lumensnap::layout::commandLineUsage) QSKIP("the reference opens the window");
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // The second pass repeats the run with the caller's display and is left out when there is
        // none; the first pass runs everywhere.
        for (const bool display : {false, true}) {
            if (display && qEnvironmentVariableIsEmpty("DISPLAY")) continue;
            QProcess process;
            QProcessEnvironment environment = withoutDisplay();
            if (display) environment.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
            process.setProcessEnvironment(environment);
            process.start(helperPath, args);
            QVERIFY(process.waitForFinished(30000));
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(process.exitCode(), status);
            const QString said = QString::fromUtf8(process.readAllStandardOutput());
            // An empty expectation needs its own branch, because every string starts with the
            // empty string.
            QVERIFY2(out.isEmpty() ? said.isEmpty() : said.startsWith(out), qPrintable(said));
            // Standard error is compared in full, so an extra warning fails the row even where the
            // status is right.
            QCOMPARE(QString::fromUtf8(process.readAllStandardError()), err);
        }
    }

    // "--render-preview" with no path: nothing is written and the window stays open (the
    // reference; the Linux edition calls it a usage error, above).
    void lastArgumentOpensTheWindow() {
        if (lumensnap::layout::commandLineUsage) QSKIP("a usage error in the Linux edition");
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (tests/with-display)");
        // The shared folder holds files of other tests, so the check that nothing was written
        // needs an empty folder of its own.
        QTemporaryDir workingFolder;
        QProcess process;
        // The full environment is used because this run must reach the display; only a forced
        // platform plugin is taken out.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("HOME", folder.path());
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(workingFolder.path());
        process.start(helperPath, {"--light", "--render-preview"});
        QVERIFY(process.waitForStarted());
        // Running into the timeout is the expected result: the window should still be open after
        // 2.5 seconds. waitForFinished() also returns false for a process that is no longer
        // running, so the state is checked next.
        QVERIFY(!process.waitForFinished(2500));
        QCOMPARE(process.state(), QProcess::Running);
        QVERIFY(QDir(workingFolder.path()).isEmpty());
        // The window would not close by itself, so the process is ended before its QProcess goes
        // out of scope.
        process.kill();
        process.waitForFinished();
    }
};

// Unlike the pure rule tests, this program needs an application object, since bundleLoads creates
// a delegate with a button in this process.
QTEST_MAIN(PreviewProcessTest)
#include "preview_process_test.moc"
