/*
 * Holds the window's visible texts as compile-time constants, in English and Japanese pairs where
 * the language matters. Sentences that name the user, the browser, the paste keys or the cache
 * folder are cut into pieces, and joinedText puts the layout's words between them, so one set of
 * pieces serves both layouts. Where the word order differs, each language has its own cuts. The
 * status texts build on some of these constants, so a change here can reach them too.
 */
#pragma once

#include <string_view>

#include "installer/window/joined_text.h"
#include "layout/platform_layout.h"

namespace lumensnap::window {

// One visible text in both languages, UTF-8.
struct Localized {
    // Plain pointers that own nothing: they must point at text that lives as long as the program,
    // such as literals, and end with a zero byte, since no length goes with them.
    const char* english;
    const char* japanese;
};

// The pieces around the platform words ("this Mac user", "⌘V", the cache folder, Chrome as
// the user's browser), which the layout supplies.
namespace pieces {
using namespace std::string_view_literals;
// With the Linux words the English steps read "1  Install for this user", "2  Check the connection
// in the browser extension" and "3  Capture → Copy → Paste with Ctrl+V". The line breaks and step
// numbers are inside the pieces, so the layout's words must bring none.
inline constexpr auto stepsBeforeUser = "1  Install for "sv;
inline constexpr auto stepsBeforeBrowser = "\n2  Check the connection in the "sv;
inline constexpr auto stepsBeforeKeys = " extension\n3  Capture → Copy → Paste with "sv;
inline constexpr auto stepsJapaneseBeforeUser = "1  "sv;
inline constexpr auto stepsJapaneseBeforeBrowser = "にインストール\n2  "sv;
inline constexpr auto stepsJapaneseBeforeKeys = "拡張で接続を確認\n3  撮影 → コピー → "sv;
// Japanese puts the verb after the keys, so it needs a closing piece that English lacks.
inline constexpr auto stepsJapaneseEnd = "で貼り付け"sv;
inline constexpr auto releaseBeforeUser = "Registers Lumensnap Vedar for "sv;
inline constexpr auto releaseBeforeBrowser = " only. Close "sv;
inline constexpr auto releaseAfterBrowser =
    " before updating or removing. Your separate development Helper is preserved."sv;
inline constexpr auto releaseJapaneseBeforeUser = "Lumensnap Storeを"sv;
inline constexpr auto releaseJapaneseBeforeBrowser = "だけに登録します。更新・削除前は"sv;
inline constexpr auto releaseJapaneseAfterBrowser =
    "を終了してください。個人用Helperは別のまま保持します。"sv;
inline constexpr auto cacheBeforeFolder = "Private images: "sv;
inline constexpr auto cacheAfterFolder =
    "\nUninstall keeps PNGs for pending pastes. Replace the clipboard before removing cached "
    "files. Downloads are separate."sv;
inline constexpr auto cacheJapaneseBeforeFolder = "非公開画像："sv;
inline constexpr auto cacheJapaneseAfterFolder =
    "\n削除後も貼付待ちPNGは保持します。キャッシュ削除前にクリップボードを置き換えてください。"
    "ダウンロードは別に残ります。"sv;
// English names the user last and Japanese first, so one language has only an opening piece and
// the other only a closing one.
inline constexpr auto notInstalledBeforeUser = "Not installed for "sv;
inline constexpr auto scopeBeforeBrowser = "This app checks installation files, not the "sv;
inline constexpr auto scopeAfterBrowser =
    " connection. No administrator password, clipboard access or network connection is needed "
    "for a status check."sv;
inline constexpr auto scopeJapaneseBeforeBrowser = "このアプリは導入ファイルを確認します。"sv;
inline constexpr auto scopeJapaneseAfterBrowser =
    "接続の確認は拡張で行います。状態確認に管理者パスワード・クリップボードアクセス・ネットワーク"
    "接続は不要です。"sv;
inline constexpr auto notInstalledJapaneseAfterUser = "には未導入です"sv;
}  // namespace pieces

// The fixed texts of the window, byte for byte. "\n" is a line break; the two spaces
// after each step number belong to the text.
namespace texts {

// The Helper's version is also written out in supportSuffix; the two must change together.
inline constexpr const char* windowTitle = "Lumensnap Helper 0.4.2";
inline constexpr const char* title = "Lumensnap Helper";
inline constexpr Localized subtitle{"Copy several screenshots together, in reading order.",
                                    "複数のスクリーンショットを、読み順のまままとめてコピー。"};
// Each language is named in itself, so a user can find it whatever language the window shows.
inline constexpr const char* englishItem = "English";
inline constexpr const char* japaneseItem = "日本語";
inline constexpr const char* languageMenuAccessibleName = "Language / 表示言語";
inline constexpr Localized steps{
    joinedText<pieces::stepsBeforeUser, layout::thisUserEnglish, pieces::stepsBeforeBrowser,
               layout::browserModifierEnglish, pieces::stepsBeforeKeys, layout::pasteKeys>,
    joinedText<pieces::stepsJapaneseBeforeUser, layout::thisUserJapanese,
               pieces::stepsJapaneseBeforeBrowser, layout::browserJapanese,
               pieces::stepsJapaneseBeforeKeys, layout::pasteKeys, pieces::stepsJapaneseEnd>};
inline constexpr Localized statusAccessibleName{"Installation status", "導入状態"};
inline constexpr Localized installButton{"Install / Update", "導入・更新"};
inline constexpr Localized checkButton{"Check status", "状態を確認"};
inline constexpr Localized removeButton{"Uninstall", "削除"};
// Takes the noun form of the browser word, as in "Close the browser before updating", where the
// steps take the modifier, as in "the browser extension".
inline constexpr Localized releaseNoteReady{
    joinedText<pieces::releaseBeforeUser, layout::thisUserEnglish, pieces::releaseBeforeBrowser,
               layout::browserEnglish, pieces::releaseAfterBrowser>,
    joinedText<pieces::releaseJapaneseBeforeUser, layout::thisUserJapanese,
               pieces::releaseJapaneseBeforeBrowser, layout::browserJapanese,
               pieces::releaseJapaneseAfterBrowser>};
inline constexpr Localized releaseNotePreview{
    "PREVIEW · Installation and removal are disabled. Use the official signed and notarized "
    "release.",
    "プレビュー · 導入・削除は無効です。正式に署名・公証された配布版を使ってください。"};
inline constexpr Localized scopeNote{
    joinedText<pieces::scopeBeforeBrowser, layout::browserModifierEnglish,
               pieces::scopeAfterBrowser>,
    joinedText<pieces::scopeJapaneseBeforeBrowser, layout::browserJapanese,
               pieces::scopeJapaneseAfterBrowser>};
inline constexpr Localized cacheNote{
    joinedText<pieces::cacheBeforeFolder, layout::cacheFolderShown, pieces::cacheAfterFolder>,
    joinedText<pieces::cacheJapaneseBeforeFolder, layout::cacheFolderShown,
               pieces::cacheJapaneseAfterFolder>};
// The English headline opens with "Not installed", the same words that stateForStatusText looks
// for.
inline constexpr Localized notInstalledHeadline{
    joinedText<pieces::notInstalledBeforeUser, layout::thisUserEnglish>,
    joinedText<layout::thisUserJapanese, pieces::notInstalledJapaneseAfterUser>};
// The line the status box adds after an installation registered with named browsers: the
// prefix, then the names joined with the separator, then the ending.
inline constexpr Localized registeredPrefix{"Registered for ", "登録先："};
// Also joins the names of the sandboxed and the portal browsers in statusTexts.
inline constexpr Localized registeredSeparator{", ", "、"};
inline constexpr Localized registeredEnding{".", ""};
// The support line is the prefix, the support address, then the suffix.
inline constexpr Localized supportPrefix{"Support: ", "お問い合わせ："};
// Starts with its own space and dot because the address goes right before it.
inline constexpr Localized supportSuffix{
    " · Include versions and error text only.\nHelper 0.4.2 · Compatible native protocol "
    "implementation 0.4.0",
    " · 版とエラー文だけをお知らせください。\nHelper 0.4.2 · Native通信実装0.4.0互換"};

}  // namespace texts
}  // namespace lumensnap::window
