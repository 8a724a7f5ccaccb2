/*
 * Holds the localisation keys as named constants, a list of the same constants to walk through,
 * and the subset whose texts take an argument. A new key needs its constant, its entry in
 * kAllLocaleKeys and, if its text contains "{0}", an entry in kPlaceholderLocaleKeys with that
 * array's size raised. The static_assert rejects two list entries with equal text while compiling.
 * Nothing here compares the constants with the list, so the two have to be kept in step by hand.
 */
#pragma once

// Every localisation key the application shows through translate(). Code looks texts up through
// these names (translate(LocaleKey::LoginTip)) so that a misspelt key fails to compile; the
// translation files under resource/locale must hold a text for each of them.

#include <array>
#include <string_view>

namespace kavira {

namespace LocaleKey {
// The quoted text is the key and has to match the translation files character for character, while
// the constant's name matters only to C++ code. Being inline, each constant is one object however
// many source files include this header.
inline constexpr char StartUsing[] = "start_using";
inline constexpr char NoFolder[] = "no_folder";
inline constexpr char Trash[] = "trash";
inline constexpr char EmailFormatError[] = "email_format_error";
inline constexpr char PasswordNotMatch[] = "password_not_match";
// Three keys share this stem: user_created, user_created_title and user_created_info. Only
// user_created_info takes an argument, so one cannot simply be swapped for another at a call.
inline constexpr char UserCreated[] = "user_created";
inline constexpr char LoginTip[] = "login_tip";
inline constexpr char EmailAddress[] = "email_address";
inline constexpr char EmailError[] = "email_error";
// The capital letter is needed in the constant, since continue is a C++ keyword, as are new and
// delete further down. The key text itself stays in lower case.
inline constexpr char Continue[] = "continue";
inline constexpr char CreateAccount[] = "create_account";
inline constexpr char EnterPassword[] = "enter_password";
inline constexpr char PasswordError[] = "password_error";
inline constexpr char Login[] = "login";
inline constexpr char Cancel[] = "cancel";
inline constexpr char ActiveCodeTitle[] = "active_code_title";
inline constexpr char EnterActiveCode[] = "enter_active_code";
inline constexpr char ActiveCodeError[] = "active_code_error";
inline constexpr char ActiveCode[] = "active_code";
inline constexpr char MasterPassword[] = "master_password";
inline constexpr char EnterPasswordAgain[] = "enter_password_again";
inline constexpr char PasswordHint[] = "password_hint";
inline constexpr char Create[] = "create";
inline constexpr char LockTitle[] = "lock_title";
inline constexpr char Unlock[] = "unlock";
inline constexpr char Logout[] = "logout";
// Listed in kPlaceholderLocaleKeys: the looked-up text still contains "{0}" until
// fillPlaceholder() has put the argument in.
inline constexpr char CurrentUser[] = "current_user";
// Unlike current_user and logout_user, this key is not listed as taking an argument, so its text
// is used just as it is looked up.
inline constexpr char LockUser[] = "lock_user";
inline constexpr char Close[] = "close";
inline constexpr char LogoutUser[] = "logout_user";
inline constexpr char UserCreatedTitle[] = "user_created_title";
inline constexpr char UserCreatedInfo[] = "user_created_info";
// The network and reply keys from here to redirect_refused are not in the placeholder list. To
// show a code or a server message inside one of these texts, the key has to be added there and its
// callers have to fill it.
inline constexpr char NetworkError[] = "network_error";
inline constexpr char NetworkTimeout[] = "network_timeout";
inline constexpr char NetworkOtherError[] = "network_other_error";
inline constexpr char ResponseError[] = "response_error";
inline constexpr char ResponseNull[] = "response_null";
inline constexpr char ReplyUnreadable[] = "reply_unreadable";
inline constexpr char RedirectRefused[] = "redirect_refused";
inline constexpr char UpdateApp[] = "update_app";
inline constexpr char UpdateAppMessage[] = "update_app_message";
inline constexpr char UpdateButton[] = "update_button";
inline constexpr char SyncServer[] = "sync_server";
inline constexpr char SyncDone[] = "sync_done";
// sync_download and sync_upload both take an argument; sync_server and sync_done beside them are
// fixed texts.
inline constexpr char SyncDownload[] = "sync_download";
inline constexpr char SyncUpload[] = "sync_upload";
// The title of the settings page, whose rows use sync_vault, default_color, export_text_data and
// version. Changing the text of one of these keys therefore affects that page as well as the
// translation files.
inline constexpr char Setting[] = "setting";
inline constexpr char SyncVault[] = "sync_vault";
inline constexpr char Help[] = "help";
inline constexpr char SearchVault[] = "search_vault";
inline constexpr char NewFolder[] = "new_folder";
inline constexpr char NewItem[] = "new_item";
inline constexpr char EditFolder[] = "edit_folder";
inline constexpr char DeleteFolder[] = "delete_folder";
// A key of its own beside delete_folder, just as delete_title and completely_delete_title stand
// beside delete_item. Shared beginnings do no harm, because the duplicate check compares whole
// texts.
inline constexpr char DeleteFolderTitle[] = "delete_folder_title";
inline constexpr char FolderName[] = "folder_name";
inline constexpr char FolderNameNull[] = "folder_name_null";
inline constexpr char FolderExists[] = "folder_exists";
inline constexpr char Confirm[] = "confirm";
inline constexpr char DeleteItem[] = "delete_item";
inline constexpr char DeleteTitle[] = "delete_title";
inline constexpr char CompletelyDeleteTitle[] = "completely_delete_title";
inline constexpr char Title[] = "title";
inline constexpr char LoginName[] = "login_name";
inline constexpr char Password[] = "password";
inline constexpr char Link[] = "link";
inline constexpr char OpenLink[] = "open_link";
inline constexpr char Copy[] = "copy";
inline constexpr char Copied[] = "copied";
inline constexpr char DisplayPassword[] = "display_password";
inline constexpr char HidePassword[] = "hide_password";
inline constexpr char Restore[] = "restore";
inline constexpr char Edit[] = "edit";
inline constexpr char Delete[] = "delete";
inline constexpr char Audio[] = "audio";
inline constexpr char Image[] = "image";
// Separate from other1, other2 and other3 below. The digit there is part of the key and not an
// argument, so a fourth one would need its own constant, list entry and translations.
inline constexpr char Other[] = "other";
inline constexpr char New[] = "new";
inline constexpr char Folder[] = "folder";
inline constexpr char PleaseInputTitle[] = "please_input_title";
inline constexpr char Url[] = "url";
inline constexpr char Other1[] = "other1";
inline constexpr char Other2[] = "other2";
inline constexpr char Other3[] = "other3";
inline constexpr char Icon[] = "icon";
inline constexpr char SelectColor[] = "select_color";
inline constexpr char TitleNull[] = "title_null";
inline constexpr char Save[] = "save";
inline constexpr char MoveUp[] = "move_up";
inline constexpr char MoveDown[] = "move_down";
inline constexpr char MicNoFound[] = "mic_no_found";
inline constexpr char Record[] = "record";
inline constexpr char StopRecording[] = "stop_recording";
inline constexpr char ImageTitle[] = "Image"; // title of the picture editor; "image" is the picture row label
inline constexpr char OpenPicture[] = "open_picture";
inline constexpr char PastePicture[] = "paste_picture";
inline constexpr char PictureFiles[] = "picture_files";
inline constexpr char PictureUnreadable[] = "picture_unreadable";
inline constexpr char ClipboardNoPicture[] = "clipboard_no_picture";
inline constexpr char PictureNotSaved[] = "picture_not_saved";
inline constexpr char ExportItems[] = "export_items";
inline constexpr char ExportItemsInfo[] = "export_items_info";
inline constexpr char FolderIcon[] = "folder_icon";
inline constexpr char FolderColor[] = "folder_color";
inline constexpr char Color[] = "color";
inline constexpr char Status[] = "status";
inline constexpr char DefaultColor[] = "default_color";
inline constexpr char ExportTextData[] = "export_text_data";
// The version number itself is held in SettingsPage::kVersion, so raising it does not involve this
// key.
inline constexpr char Version[] = "version";
inline constexpr char Clear[] = "clear";
inline constexpr char MoreActions[] = "more_actions";
inline constexpr char ShowFolders[] = "show_folders";
inline constexpr char ShowItems[] = "show_items";
inline constexpr char FolderList[] = "folder_list";
inline constexpr char ItemList[] = "item_list";
inline constexpr char NoItemShown[] = "no_item_shown";
inline constexpr char ToastError[] = "toast_error";
inline constexpr char ToastDone[] = "toast_done";
inline constexpr char SyncBusy[] = "sync_busy";
// Takes an argument, unlike export_items and export_items_info, so a caller has to fill the text
// before showing it.
inline constexpr char ExportFailed[] = "export_failed";
// The password generator of the entry editors.
inline constexpr char GeneratePassword[] = "generate_password";
// The generator's keys are all fixed texts. Even password_length and word_count take no argument,
// so a chosen number has to be shown apart from them.
inline constexpr char UsePassword[] = "use_password";
inline constexpr char Regenerate[] = "regenerate";
inline constexpr char RandomCharacters[] = "random_characters";
inline constexpr char Passphrase[] = "passphrase";
inline constexpr char PasswordLength[] = "password_length";
inline constexpr char UpperCase[] = "upper_case";
inline constexpr char LowerCase[] = "lower_case";
inline constexpr char Digits[] = "digits";
inline constexpr char Symbols[] = "symbols";
inline constexpr char AvoidLookAlikes[] = "avoid_look_alikes";
inline constexpr char WordCount[] = "word_count";
// An edit saved over a change from another device.
inline constexpr char EditMerged[] = "edit_merged";
// Like edit_merged, this takes no argument, so the text cannot name the entry or field concerned.
inline constexpr char EditOverrode[] = "edit_overrode";
// Takes an argument, while sync_stopped and sync_local_error do not. Code that switches from one
// of those to this key has to add the fillPlaceholder() step.
inline constexpr char SyncFailed[] = "sync_failed";
inline constexpr char SyncStopped[] = "sync_stopped";
inline constexpr char SyncLocalError[] = "sync_local_error";
inline constexpr char Offline[] = "offline";
inline constexpr char OfflineTip[] = "offline_tip";
inline constexpr char LogoutSyncing[] = "logout_syncing";
// Takes an argument, unlike logout_syncing just before it; the two are not interchangeable at a
// call.
inline constexpr char LogoutUnsent[] = "logout_unsent";
} // namespace LocaleKey

// Sized by its list: a new key is added here and in the group above.
inline constexpr auto kAllLocaleKeys = std::to_array<std::string_view>({
    LocaleKey::StartUsing,
    LocaleKey::NoFolder,
    LocaleKey::Trash,
    LocaleKey::EmailFormatError,
    LocaleKey::PasswordNotMatch,
    LocaleKey::UserCreated,
    LocaleKey::LoginTip,
    LocaleKey::EmailAddress,
    LocaleKey::EmailError,
    LocaleKey::Continue,
    LocaleKey::CreateAccount,
    LocaleKey::EnterPassword,
    LocaleKey::PasswordError,
    LocaleKey::Login,
    LocaleKey::Cancel,
    LocaleKey::ActiveCodeTitle,
    LocaleKey::EnterActiveCode,
    LocaleKey::ActiveCodeError,
    LocaleKey::ActiveCode,
    LocaleKey::MasterPassword,
    LocaleKey::EnterPasswordAgain,
    LocaleKey::PasswordHint,
    LocaleKey::Create,
    LocaleKey::LockTitle,
    LocaleKey::Unlock,
    LocaleKey::Logout,
    LocaleKey::CurrentUser,
    LocaleKey::LockUser,
    LocaleKey::Close,
    LocaleKey::LogoutUser,
    LocaleKey::UserCreatedTitle,
    LocaleKey::UserCreatedInfo,
    LocaleKey::NetworkError,
    LocaleKey::NetworkTimeout,
    LocaleKey::NetworkOtherError,
    LocaleKey::ResponseError,
    LocaleKey::ResponseNull,
    LocaleKey::ReplyUnreadable,
    LocaleKey::RedirectRefused,
    LocaleKey::UpdateApp,
    LocaleKey::UpdateAppMessage,
    LocaleKey::UpdateButton,
    LocaleKey::SyncServer,
    LocaleKey::SyncDone,
    LocaleKey::SyncDownload,
    LocaleKey::SyncUpload,
    LocaleKey::Setting,
    LocaleKey::SyncVault,
    LocaleKey::Help,
    LocaleKey::SearchVault,
    LocaleKey::NewFolder,
    LocaleKey::NewItem,
    LocaleKey::EditFolder,
    LocaleKey::DeleteFolder,
    LocaleKey::DeleteFolderTitle,
    LocaleKey::FolderName,
    LocaleKey::FolderNameNull,
    LocaleKey::FolderExists,
    LocaleKey::Confirm,
    LocaleKey::DeleteItem,
    LocaleKey::DeleteTitle,
    LocaleKey::CompletelyDeleteTitle,
    LocaleKey::Title,
    LocaleKey::LoginName,
    LocaleKey::Password,
    LocaleKey::Link,
    LocaleKey::OpenLink,
    LocaleKey::Copy,
    LocaleKey::Copied,
    LocaleKey::DisplayPassword,
    LocaleKey::HidePassword,
    LocaleKey::Restore,
    LocaleKey::Edit,
    LocaleKey::Delete,
    LocaleKey::Audio,
    LocaleKey::Image,
    LocaleKey::Other,
    LocaleKey::New,
    LocaleKey::Folder,
    LocaleKey::PleaseInputTitle,
    LocaleKey::Url,
    LocaleKey::Other1,
    LocaleKey::Other2,
    LocaleKey::Other3,
    LocaleKey::Icon,
    LocaleKey::SelectColor,
    LocaleKey::TitleNull,
    LocaleKey::Save,
    LocaleKey::MoveUp,
    LocaleKey::MoveDown,
    LocaleKey::MicNoFound,
    LocaleKey::Record,
    LocaleKey::StopRecording,
    LocaleKey::ImageTitle,
    LocaleKey::OpenPicture,
    LocaleKey::PastePicture,
    LocaleKey::PictureFiles,
    LocaleKey::PictureUnreadable,
    LocaleKey::ClipboardNoPicture,
    LocaleKey::PictureNotSaved,
    LocaleKey::ExportItems,
    LocaleKey::ExportItemsInfo,
    LocaleKey::FolderIcon,
    LocaleKey::FolderColor,
    LocaleKey::Color,
    LocaleKey::Status,
    LocaleKey::DefaultColor,
    LocaleKey::ExportTextData,
    LocaleKey::Version,
    LocaleKey::Clear,
    LocaleKey::MoreActions,
    LocaleKey::ShowFolders,
    LocaleKey::ShowItems,
    LocaleKey::FolderList,
    LocaleKey::ItemList,
    LocaleKey::NoItemShown,
    LocaleKey::ToastError,
    LocaleKey::ToastDone,
    LocaleKey::SyncBusy,
    LocaleKey::ExportFailed,
    LocaleKey::SyncFailed,
    LocaleKey::SyncStopped,
    LocaleKey::SyncLocalError,
    LocaleKey::Offline,
    LocaleKey::OfflineTip,
    LocaleKey::LogoutSyncing,
    LocaleKey::LogoutUnsent,
    LocaleKey::GeneratePassword,
    LocaleKey::UsePassword,
    LocaleKey::Regenerate,
    LocaleKey::RandomCharacters,
    LocaleKey::Passphrase,
    LocaleKey::PasswordLength,
    LocaleKey::UpperCase,
    LocaleKey::LowerCase,
    LocaleKey::Digits,
    LocaleKey::Symbols,
    LocaleKey::AvoidLookAlikes,
    LocaleKey::WordCount,
    LocaleKey::EditMerged,
    LocaleKey::EditOverrode,
});

namespace locale_keys_detail {
// Meets each pair of entries once. Comparing string_views compares characters and not addresses,
// so two differently named constants with the same text are caught, as is one constant listed
// twice. Case counts: "image" and "Image" are distinct and both pass. A constant left out of
// kAllLocaleKeys is not seen here.
constexpr bool allDistinct()
{
    for (std::size_t i = 0; i < kAllLocaleKeys.size(); ++i) {
        // Starting after i keeps an entry from being compared with itself, which would always
        // report a duplicate. Three entries give the pairs 0-1, 0-2 and 1-2; for the last i the
        // loop body does not run.
        for (std::size_t j = i + 1; j < kAllLocaleKeys.size(); ++j) {
            if (kAllLocaleKeys[i] == kAllLocaleKeys[j]) {
                return false;
            }
        }
    }
    return true;
}
} // namespace locale_keys_detail
// Evaluated in each source file that includes this header, so a duplicate stops the build before
// any lookup can run. A second entry with the text "trash", for example, makes allDistinct()
// return false, whichever constant it came from.
static_assert(locale_keys_detail::allDistinct(), "a localisation key is listed twice");

// Keys whose text carries the placeholder "{0}", filled through fillPlaceholder() after lookup.
inline constexpr std::array<std::string_view, 8> kPlaceholderLocaleKeys{
    LocaleKey::CurrentUser,  LocaleKey::LogoutUser,   LocaleKey::UserCreatedInfo, LocaleKey::SyncUpload,
    LocaleKey::SyncDownload, LocaleKey::ExportFailed, LocaleKey::SyncFailed,      LocaleKey::LogoutUnsent,
};

} // namespace kavira
