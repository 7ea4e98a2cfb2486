#pragma once

namespace lumensnap::window {

// One visible text in both languages, UTF-8.
struct Localized {
    const char* english;
    const char* japanese;
};

// The fixed texts of the window, byte for byte. "\n" is a line break; the two spaces
// after each step number belong to the text.
namespace texts {

inline constexpr const char* windowTitle = "Lumensnap Helper 0.4.2";
inline constexpr const char* title = "Lumensnap Helper";
inline constexpr Localized subtitle{"Copy several screenshots together, in reading order.",
                                    "複数のスクリーンショットを、読み順のまままとめてコピー。"};
inline constexpr const char* englishItem = "English";
inline constexpr const char* japaneseItem = "日本語";
inline constexpr const char* languageMenuAccessibleName = "Language / 表示言語";
inline constexpr Localized steps{
    "1  Install for this Mac user\n2  Check the connection in the Chrome extension\n"
    "3  Capture → Copy → Paste with ⌘V",
    "1  このMacユーザーにインストール\n2  Chrome拡張で接続を確認\n3  撮影 → コピー → ⌘Vで貼り付け"};
inline constexpr Localized statusAccessibleName{"Installation status", "導入状態"};
inline constexpr Localized installButton{"Install / Update", "導入・更新"};
inline constexpr Localized checkButton{"Check status", "状態を確認"};
inline constexpr Localized removeButton{"Uninstall", "削除"};
inline constexpr Localized releaseNoteReady{
    "Registers Lumensnap Vedar for this Mac user only. Close Chrome before updating or "
    "removing. Your separate development Helper is preserved.",
    "Lumensnap StoreをこのMacユーザーだけに登録します。更新・削除前はChromeを終了してください。"
    "個人用Helperは別のまま保持します。"};
inline constexpr Localized releaseNotePreview{
    "PREVIEW · Installation and removal are disabled. Use the official signed and notarized "
    "release.",
    "プレビュー · 導入・削除は無効です。正式に署名・公証された配布版を使ってください。"};
inline constexpr Localized scopeNote{
    "This app checks installation files, not the Chrome connection. No administrator "
    "password, clipboard access or network connection is needed for a status check.",
    "このアプリは導入ファイルを確認します。Chrome接続の確認は拡張で行います。"
    "状態確認に管理者パスワード・クリップボードアクセス・ネットワーク接続は不要です。"};
inline constexpr Localized cacheNote{
    "Private images: ~/Library/Caches/LumensnapStore/Clipboard\nUninstall keeps PNGs for "
    "pending pastes. Replace the clipboard before removing cached files. Downloads are "
    "separate.",
    "非公開画像：~/Library/Caches/LumensnapStore/Clipboard\n削除後も貼付待ちPNGは保持します。"
    "キャッシュ削除前にクリップボードを置き換えてください。ダウンロードは別に残ります。"};
// The support line is the prefix, the support address, then the suffix.
inline constexpr Localized supportPrefix{"Support: ", "お問い合わせ："};
inline constexpr Localized supportSuffix{
    " · Include versions and error text only.\nHelper 0.4.2 · Compatible native protocol "
    "implementation 0.4.0",
    " · 版とエラー文だけをお知らせください。\nHelper 0.4.2 · Native通信実装0.4.0互換"};

}  // namespace texts
}  // namespace lumensnap::window
