// The one decision per entry: the system's rules on who may replace what,
// the file that the run leaves under a name, and the folder as the run
// finds it at each entry.

#include "decision.h"
#include "listing_directory.h"

#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace zema {
namespace {

// An ASCII name in the system's form.
SystemName named(const char* name)
{
    // The iterator constructor converts each char to one SystemChar, so it also serves where that
    // type is wider than char. That holds for ASCII alone; system_name below takes other
    // characters.
    return SystemName(name, name + std::strlen(name));
}

// These numbers serve as user and as group ids alike: user is also the group of a_user and the
// group that new files get, while staff is a group that no runner here belongs to.
constexpr std::uint32_t user = 1000, other = 2000, root = 0, staff = 50;

// A runner with no privilege at all, so in the tables the owner, the sticky bit and the mode
// decide what it may do.
Credentials a_user()
{
    Credentials runner;
    runner.user = user;
    runner.groups = {user};
    runner.may_chown = runner.may_pass_sticky_bit = runner.may_write_any_file = false;
    return runner;
}

// Each argument names a capability to take away, so true clears the matching permission:
// root_without(true, false, false) is root that cannot change a file's owner but can do the rest.
// keeps_owner is set for every root, which is what makes a missing CAP_CHOWN matter when another's
// file is replaced.
Credentials root_without(bool chown, bool fowner, bool dac_override)
{
    Credentials runner;
    runner.user = root;
    runner.groups = {root};
    runner.keeps_owner = true;
    runner.may_chown = !chown;
    runner.may_pass_sticky_bit = !fowner;
    runner.may_write_any_file = !dac_override;
    return runner;
}

const Credentials full_root = root_without(false, false, false);

// The group and the mask of new files are the same for every owner. The mask holds the permission
// bits that a new file may keep, not those a umask removes: 0666 & 0755 gives 0644. Facts not set
// here, such as letter_case and short_names, keep their defaults, and tests that need others
// change the returned copy.
DirectoryFacts directory_of(std::uint32_t owner, bool sticky = false, bool append_only = false,
                            bool takes_new_files = true)
{
    DirectoryFacts folder;
    folder.owner = owner;
    folder.sticky = sticky;
    folder.append_only = append_only;
    folder.takes_new_files = takes_new_files;
    folder.new_file_group = user;
    folder.new_file_mask = 0755;
    return folder;
}

// The file number 77 cannot collide with one that found() makes, since those start at 100.
constexpr FileIdentity archive{8, 77};

// The identity is derived from the owner: a file of user is 8, 1100 and one of other is 8, 2100.
// Two files of one owner therefore share an identity, but none is the archive unless a test sets
// that itself.
FileStatus found(FileType what, std::uint32_t owner, std::uint32_t group = user,
                 std::uint32_t mode = 0644)
{
    FileStatus at{what};
    at.identity = {8, 100 + owner};
    at.owner = owner;
    at.group = group;
    at.mode = mode;
    return at;
}

// It is read-only as well as the archive, so a row that expects the archive refusal also checks
// that this reason is given ahead of read_only.
FileStatus the_archive()
{
    FileStatus at = found(FileType::read_only, user);
    at.identity = archive;
    return at;
}

// The type says writable, so the flag is the one thing that can bring a refusal.
FileStatus append_only_file()
{
    FileStatus at = found(FileType::writable_file, user);
    at.append_only = true;
    return at;
}

// The three decisions that are not refusals name no reason, and the tests compare reasons only
// where a refusal is expected.
constexpr OutputDecision create{OutputAction::create};
constexpr OutputDecision replace{OutputAction::replace};
constexpr OutputDecision keep{OutputAction::keep};
constexpr OutputDecision refused(OutputRefusal why)
{
    return {OutputAction::refuse, why};
}

TEST(DecideOutput, AppliesTheSystemsRules)
{
    const DirectoryFacts plain = directory_of(user);
    // In a sticky folder a file may be replaced by the file's owner, the folder's owner or a
    // holder of CAP_FOWNER. With the folder owned by other, user 1000 is refused a file of 2000
    // but may replace its own; the row that passes directory_of(user, true) covers the folder's
    // owner.
    const DirectoryFacts sticky_of_other = directory_of(other, true);
    // keep_old_files comes last and has a default, so a row names it only when old files are to be
    // kept.
    struct Case {
        const char* what;
        Credentials runner;
        DirectoryFacts folder;
        FileStatus at;
        OutputDecision decision;
        bool keep_old_files = false;
    };
    // With keep_old_files set, whatever stands under the name is kept, even a folder or the
    // archive, which are refused otherwise. The CAP_CHOWN rows turn on whether root can give the
    // new file the old owner and group. A file of 2000 fails on its owner, and root's file of
    // group 50 on its group. Group 0 passes because root is in it, and group 1000 because a new
    // file gets it anyway. A link has no owner to preserve, so another's link is replaced.
    const Case cases[] = {
        {"a free name", a_user(), plain, FileStatus{FileType::nothing}, create},
        {"a free name, a folder closed to new files", a_user(),
         directory_of(user, false, false, false), FileStatus{FileType::nothing},
         refused(OutputRefusal::not_writable)},
        {"a free name, keeping old files", a_user(), plain, FileStatus{FileType::nothing}, create,
         true},
        {"a file, keeping old files", a_user(), plain, found(FileType::writable_file, user), keep,
         true},
        {"a folder, keeping old files", a_user(), plain, found(FileType::directory, user), keep,
         true},
        {"the archive, keeping old files", a_user(), plain, the_archive(), keep, true},
        {"the archive", full_root, plain, the_archive(), refused(OutputRefusal::archive)},
        {"a writable file", a_user(), plain, found(FileType::writable_file, user), replace},
        {"a link", a_user(), plain, found(FileType::link_or_special, other), replace},
        {"a folder", a_user(), plain, found(FileType::directory, user),
         refused(OutputRefusal::folder)},
        {"an alias", a_user(), plain, found(FileType::alias, user), refused(OutputRefusal::alias)},
        {"a read-only file", a_user(), plain, found(FileType::read_only, user),
         refused(OutputRefusal::read_only)},
        {"a file, a folder closed to new files", a_user(), directory_of(user, false, false, false),
         found(FileType::writable_file, user), refused(OutputRefusal::not_writable)},
        {"an append-only folder", full_root, directory_of(user, false, true),
         found(FileType::writable_file, user), refused(OutputRefusal::append_only)},
        {"an append-only file", full_root, plain, append_only_file(),
         refused(OutputRefusal::append_only)},
        {"sticky: another's file", a_user(), sticky_of_other, found(FileType::writable_file, other),
         refused(OutputRefusal::sticky)},
        {"sticky: another's link", a_user(), sticky_of_other,
         found(FileType::link_or_special, other), refused(OutputRefusal::sticky)},
        {"sticky: its own file", a_user(), sticky_of_other, found(FileType::writable_file, user),
         replace},
        {"sticky: another's file in its own folder", a_user(), directory_of(user, true),
         found(FileType::writable_file, other), replace},
        {"sticky: another's file, root", full_root, sticky_of_other,
         found(FileType::writable_file, other), replace},
        {"sticky: another's file, root without CAP_FOWNER", root_without(false, true, false),
         sticky_of_other, found(FileType::writable_file, other), refused(OutputRefusal::sticky)},
        {"another's file, root without CAP_CHOWN", root_without(true, false, false), plain,
         found(FileType::writable_file, other), refused(OutputRefusal::owner)},
        {"root's file of a group it is not in, without CAP_CHOWN", root_without(true, false, false),
         plain, found(FileType::writable_file, root, staff), refused(OutputRefusal::owner)},
        {"root's file of its own group, without CAP_CHOWN", root_without(true, false, false), plain,
         found(FileType::writable_file, root, root), replace},
        {"root's file of the group a new file gets, without CAP_CHOWN",
         root_without(true, false, false), plain, found(FileType::writable_file, root, user),
         replace},
        {"another's link, root without CAP_CHOWN", root_without(true, false, false), plain,
         found(FileType::link_or_special, other), replace},
        {"another's file, root", full_root, plain, found(FileType::writable_file, other, staff),
         replace},
        {"another's file of another group, a user", a_user(), plain,
         found(FileType::writable_file, other, staff), replace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rules are, in order, the runner, the folder, the archive's identity, the archive's
        // name key and keep_old_files. The archive rows here rest on the identity 8, 77; the next
        // test covers the key.
        const OutputDecision decision = decide_output(
            {c.runner, c.folder, archive, {}, c.keep_old_files}, named("A.M86"), c.at);
        EXPECT_EQ(decision.action, c.decision.action);
        if (c.decision.action == OutputAction::refuse) {
            EXPECT_EQ(refusal_name(decision.refusal), refusal_name(c.decision.refusal));
        }
    }
}

// The archive is known by its identity where that is the file's whatever
// spelling reaches it; elsewhere by its name, in any letter case, on its
// device, as a FUSE driver may give each spelling an inode of its own.
TEST(DecideOutput, GuardsTheArchiveByWhatCanTellIt)
{
    // Builds the two facts that settle how the archive is recognised: whether names differing in
    // letter case are one file, and whether a file shows one identity under each spelling.
    const auto folder_where = [](LetterCase letter_case, bool stable_identity) {
        DirectoryFacts folder = directory_of(user);
        folder.letter_case = letter_case;
        folder.stable_identity = stable_identity;
        return folder;
    };
    // Its file number is still 1100 and only the volume changes from 8 to 9, so this row shows
    // that a matching name counts only on the archive's own device.
    FileStatus on_other_device = found(FileType::writable_file, user);
    on_other_device.identity.volume = 9;
    struct Case {
        const char* what;
        DirectoryFacts folder;
        FileIdentity archive_identity;
        FileStatus at;
        OutputDecision decision;
    };
    // Where identities are stable, a differing identity proves another file and the name is
    // ignored. Where they are not, a name equal but for letter case is refused, and an unknown
    // letter case is treated like a folding one. An archive without an identity falls back to the
    // name even in a folder whose identities are stable.
    const Case cases[] = {
        {"folded, stable identities: another file", folder_where(LetterCase::insensitive, true),
         archive, found(FileType::writable_file, user), replace},
        {"folded, stable identities: the archive itself",
         folder_where(LetterCase::insensitive, true), archive, the_archive(),
         refused(OutputRefusal::archive)},
        {"folded, an identity per spelling", folder_where(LetterCase::insensitive, false), archive,
         found(FileType::writable_file, user), refused(OutputRefusal::archive)},
        {"unknown, an identity per spelling", folder_where(LetterCase::unknown, false), archive,
         found(FileType::writable_file, user), refused(OutputRefusal::archive)},
        {"unknown, stable identities", folder_where(LetterCase::unknown, true), archive,
         found(FileType::writable_file, user), replace},
        {"distinct, an identity per spelling", folder_where(LetterCase::sensitive, false), archive,
         found(FileType::writable_file, user), replace},
        {"folded, an identity per spelling, another device",
         folder_where(LetterCase::insensitive, false), archive, on_other_device, replace},
        {"folded, the archive of no identity", folder_where(LetterCase::insensitive, true),
         FileIdentity{}, found(FileType::writable_file, user), refused(OutputRefusal::archive)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The key is folded in every row, including the one whose folder tells letter cases apart;
        // there the decision must still be to replace.
        const OutputRules rules{a_user(), c.folder, c.archive_identity,
                                file_name_key(named("song.m86"), LetterCase::insensitive), false};
        const OutputDecision decision = decide_output(rules, named("SONG.M86"), c.at);
        EXPECT_EQ(decision.action, c.decision.action);
        if (c.decision.action == OutputAction::refuse) {
            EXPECT_EQ(refusal_name(decision.refusal), refusal_name(c.decision.refusal));
        }
        // The same file under an unrelated name: now the identity alone can give the archive away,
        // so just the row that holds the archive itself is refused. This catches a name rule that
        // matches too much.
        EXPECT_EQ(decide_output(rules, named("OTHER.M86"), c.at).action,
                  c.at.identity == c.archive_identity ? OutputAction::refuse
                                                      : OutputAction::replace);
    }
}

// A name in the system's form from its characters, all of the Basic
// Multilingual Plane: UTF-8 on POSIX, UTF-16 on Windows.
SystemName system_name(std::u32string_view characters)
{
    SystemName name;
    for (const char32_t c : characters) {
        // A two-byte SystemChar is a UTF-16 unit, and a character of the Basic Multilingual Plane
        // needs just one. No surrogate pairs are made, so characters above U+FFFF must not be
        // passed.
        if constexpr (sizeof(SystemChar) == 2) {
            name += static_cast<SystemChar>(c);
        } else if (c < 0x80) {
            name += static_cast<SystemChar>(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 and 6 bits: U+03B1 becomes CE B1. The shift binds tighter than the
            // "|", so no parentheses are needed here.
            name += static_cast<SystemChar>(0xC0 | c >> 6);
            name += static_cast<SystemChar>(0x80 | (c & 0x3F));
        } else {
            // Three bytes carry 4, 6 and 6 bits: U+2170 becomes E2 85 B0.
            name += static_cast<SystemChar>(0xE0 | c >> 12);
            name += static_cast<SystemChar>(0x80 | (c >> 6 & 0x3F));
            name += static_cast<SystemChar>(0x80 | (c & 0x3F));
        }
    }
    return name;
}

// Two spellings share a key where exFAT and NTFS make them one file, and
// only there: a key that joined two files would merge their replacements.
TEST(FileNameKey, FoldsTheLettersThatTheFoldingDisksFold)
{
    struct Case {
        const char* what;
        std::u32string one;
        std::u32string other;
        bool one_file;
    };
    // The rows marked false guard against folding too much: full-width and plain letters, hiragana
    // and katakana, or sharp s and SS are related in writing but name separate files. Final sigma
    // is the odd case among the true ones, as it shares its capital with the ordinary small sigma.
    const Case cases[] = {
        {"ASCII", U"song.m86", U"SONG.M86", true},
        {"Greek", U"\u03B1\u03C9.M86", U"\u0391\u03A9.M86", true},
        {"Greek final sigma and capital sigma", U"\u03C2.M86", U"\u03A3.M86", true},
        {"Cyrillic", U"\u044F\u0451.M86", U"\u042F\u0401.M86", true},
        {"Cyrillic, Serbian letters", U"\u0452\u045F.M86", U"\u0402\u040F.M86", true},
        {"Roman numerals", U"\u2170\u217F.M86", U"\u2160\u216F.M86", true},
        {"full-width Latin", U"\uFF41\uFF5A.M86", U"\uFF21\uFF3A.M86", true},
        {"full-width and plain Latin", U"\uFF21.M86", U"A.M86", false},
        {"sharp s and SS", U"\u00DF.M86", U"SS.M86", false},
        {"hiragana and katakana", U"\u3042.M86", U"\u30A2.M86", false},
        {"a digit and a letter", U"0.M86", U"O.M86", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SystemName one = system_name(c.one);
        const SystemName another = system_name(c.other);
        // Compares two truth values, so a row fails both when keys that should match differ and
        // when keys that should differ match.
        EXPECT_EQ(file_name_key(one, LetterCase::insensitive) ==
                      file_name_key(another, LetterCase::insensitive),
                  c.one_file);
        // Where letter case counts, the key is the name itself, unchanged.
        EXPECT_EQ(file_name_key(one, LetterCase::sensitive), one);
    }
}

// What the run leaves under a name decides what a later entry of that name
// finds there.
TEST(WrittenFile, HasTheModeOwnerAndAccessItsCreationGives)
{
    // The bits that umask 0222 leaves, 0777 without 0222. A new file then gets 0666 & 0555 = 0444,
    // which its own owner cannot write.
    DirectoryFacts umask_0222 = directory_of(user);
    umask_0222.new_file_mask = 0555;
    DirectoryFacts default_list = directory_of(user);
    // A new file gets 0666 & 0570 = 0460. The group may write it but the owner may not, and for
    // the owner the owner's bits decide, so the runner finds it read-only.
    default_list.new_file_mask = 0570;                                       // u::r-x,g::rwx,o::---
    // By its mode alone, user 1000 has just the read bit for others, yet the file is writable
    // before the run. Once replaced it keeps mode 0464 but belongs to 1000, whose owner's bits are
    // 4, so a later entry finds it read-only.
    FileStatus granted = found(FileType::writable_file, other, staff, 0464); // by an access list
    struct Case {
        const char* what;
        Credentials runner;
        DirectoryFacts folder;
        FileStatus before;
        OutputAction action;
        FileType what_after;
        std::uint32_t mode, owner, group;
    };
    // One mode can give different types: 0444 is read-only to a user and writable to root with
    // CAP_DAC_OVERRIDE. The root row without that capability keeps owner 2000, group 50 and mode
    // 0606; root is then neither the owner nor in the group, so the 6 for others makes the file
    // writable. A replaced link passes on nothing, and the result is that of a new file.
    const Case cases[] = {
        {"a new file under umask 0222", a_user(), umask_0222, FileStatus{FileType::nothing},
         OutputAction::create, FileType::read_only, 0444, user, user},
        {"a new file under umask 0222, root", full_root, umask_0222, FileStatus{FileType::nothing},
         OutputAction::create, FileType::writable_file, 0444, root, user},
        {"a new file under a default access list", a_user(), default_list,
         FileStatus{FileType::nothing}, OutputAction::create, FileType::read_only, 0460, user,
         user},
        {"a new file", a_user(), directory_of(user), FileStatus{FileType::nothing},
         OutputAction::create, FileType::writable_file, 0644, user, user},
        {"another's file that an access list let it write", a_user(), directory_of(user), granted,
         OutputAction::replace, FileType::read_only, 0464, user, user},
        {"another's file, root", root_without(false, false, true), directory_of(user),
         found(FileType::writable_file, other, staff, 0606), OutputAction::replace,
         FileType::writable_file, 0606, other, staff},
        {"a link: a new file", a_user(), umask_0222, found(FileType::link_or_special, other),
         OutputAction::replace, FileType::read_only, 0444, user, user},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FileStatus after =
            written_file({c.runner, c.folder, archive, {}, false}, c.before, c.action);
        EXPECT_EQ(after.what, c.what_after);
        EXPECT_EQ(after.mode, c.mode);
        EXPECT_EQ(after.owner, c.owner);
        EXPECT_EQ(after.group, c.group);
        // The identity stays empty because written_file works from the rules and the earlier
        // status, without asking the system about the new file.
        EXPECT_EQ(after.identity, FileIdentity{});
        EXPECT_FALSE(after.append_only);
    }
}

// A folder of the given names, each a user's writable file, as the system
// answers for each name asked.
OutputDirectory folder_holding(const OutputRules& rules, std::vector<SystemName> names)
{
    // The lambda holds its own copy of the names, as it is called after this function has
    // returned. It matches the exact spelling and its answers do not change when the run writes,
    // so whatever a later entry learns of an earlier one must come from OutputDirectory itself.
    return OutputDirectory(rules, [names](const SystemName& name) {
        return std::find(names.begin(), names.end(), name) != names.end()
                   ? found(FileType::writable_file, user)
                   : FileStatus{FileType::nothing};
    });
}

// Each entry meets what the earlier ones wrote, as the system would show it.
TEST(OutputDirectory, SeesWhatTheRunWroteBefore)
{
    DirectoryFacts umask_0222 = directory_of(user);
    umask_0222.new_file_mask = 0555;
    DirectoryFacts short_names = directory_of(user);
    short_names.short_names = true;
    DirectoryFacts folding = directory_of(user);
    folding.letter_case = LetterCase::insensitive;
    // A copy of the folding folder, so it differs from it in the identities alone.
    DirectoryFacts folding_by_spelling = folding;
    folding_by_spelling.stable_identity = false;
    struct Case {
        const char* what;
        OutputRules rules;
        std::vector<SystemName> names; // in the folder before the run
        // The entries are decided in this order on one folder, so each expectation depends on the
        // ones before it. A refusal has to be the last of its row.
        std::vector<std::pair<const char*, OutputDecision>> entries;
    };
    // LONGNAMES has nine letters, more than the eight of a short name, so creating LONGNAMES.M86
    // also takes LONGNA~1.M86, and an entry of that name meets an alias. If a real file already
    // holds LONGNA~1.M86, that file can still be replaced and the alias moves on to LONGNA~2.M86.
    // In the append-only folder the first entry is created and the second refused, since adding a
    // name is allowed there and replacing one is not.
    const Case cases[] = {
        {"a name twice",
         {a_user(), directory_of(user), archive, {}, false},
         {},
         {{"A.M86", create}, {"A.M86", replace}, {"A.M86", replace}}},
        {"two names of one letter case each, where letter case is folded",
         {a_user(), folding, archive, {}, false},
         {},
         {{"a.M86", create}, {"A.M86", replace}}},
        {"two names of one letter case each, where it is not",
         {a_user(), directory_of(user), archive, {}, false},
         {},
         {{"a.M86", create}, {"A.M86", create}}},
        {"the archive's name in another letter case, where letter case is folded and each "
         "spelling may have an identity of its own",
         {a_user(), folding_by_spelling, archive,
          file_name_key(named("song.m86"), LetterCase::insensitive), false},
         {named("SONG.M86")},
         {{"SONG.M86", refused(OutputRefusal::archive)}}},
        {"a name twice, under umask 0222",
         {a_user(), umask_0222, archive, {}, false},
         {},
         {{"A.M86", create}, {"A.M86", refused(OutputRefusal::read_only)}}},
        {"a name twice, keeping old files",
         {a_user(), directory_of(user), archive, {}, true},
         {},
         {{"A.M86", create}, {"A.M86", keep}}},
        {"a file there",
         {a_user(), directory_of(user), archive, {}, false},
         {named("A.M86")},
         {{"A.M86", replace}, {"B.M86", create}}},
        {"a name twice, in an append-only folder",
         {a_user(), directory_of(user, false, true), archive, {}, false},
         {},
         {{"A.M86", create}, {"A.M86", refused(OutputRefusal::append_only)}}},
        {"the short name of an earlier long name",
         {a_user(), short_names, archive, {}, false},
         {},
         {{"LONGNAMES.M86", create}, {"LONGNA~1.M86", refused(OutputRefusal::alias)}}},
        {"the short name of an earlier long name, keeping old files",
         {a_user(), short_names, archive, {}, true},
         {},
         {{"LONGNAMES.M86", create}, {"LONGNA~1.M86", keep}}},
        {"a long name whose first short name is taken",
         {a_user(), short_names, archive, {}, false},
         {named("LONGNA~1.M86")},
         {{"LONGNAMES.M86", create},
          {"LONGNA~1.M86", replace},
          {"LONGNA~2.M86", refused(OutputRefusal::alias)}}},
        {"a long name, where there are no short names",
         {a_user(), directory_of(user), archive, {}, false},
         {},
         {{"LONGNAMES.M86", create}, {"LONGNA~1.M86", create}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each row, so nothing written in one row is seen by the next.
        OutputDirectory folder = folder_holding(c.rules, c.names);
        for (const auto& [name, expected] : c.entries) {
            SCOPED_TRACE(name);
            const OutputDecision decision = folder.decide(named(name));
            EXPECT_EQ(decision.action, expected.action);
            if (expected.action == OutputAction::refuse) {
                EXPECT_EQ(refusal_name(decision.refusal), refusal_name(expected.refusal));
                break; // the run stops here
            }
            // Only an entry that puts a file in place is reported; one that keeps the old file
            // changes nothing. Without the report the second A.M86 of the first row would be
            // decided as create again, because the lookup still finds nothing there.
            if (decision.action == OutputAction::create ||
                decision.action == OutputAction::replace) {
                folder.wrote(named(name));
            }
        }
    }
}

// The run asks the system again for every name it wrote, and for no other:
} // namespace
} // namespace zema
