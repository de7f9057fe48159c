// The host entries of a connection's host list and the cores of the two host dialogs,
// driven through the scripted user-interface services. Oracle of the entries: Python's
// urllib.parse.urlsplit (host_entry_oracle.py), which reads "host:port" and
// "[address]:port" the same way.
#include <gtest/gtest.h>

#include "dicom/client/HostEntry.h"
#include "dicom/client/SelectNewHost.h"
#include "dicom/client/SelectPacsHost.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/support/TestSupport.h"

using namespace vistrel;
using vistrel::test::ErrorOf;

namespace {

// All entries go to the oracle in one run, and its output is read back line by line in the same
// order. An accepted entry must agree in host and port, a refused one only in being refused.
TEST(HostEntry, ReadAsUrlsplitReadsTheAuthority) {
    // the reason of each refusal is ours; whether it is refused is the oracle's
    struct Case {
        std::string Entry;
        std::string Refusal;  // empty: accepted
    };
    // Leading zeros are accepted, so "a:00104" is port 104. "-1" is refused for its range and not
    // as text, whereas a blank before the digits makes the port no number.
    const std::vector<Case> cases = {
        {"127.0.0.1:104", ""},
        {"pacs.example:11112", ""},
        {"[::1]:4006", ""},
        {"[fe80::1]:65535", ""},
        {"a:1", ""},
        {"a:00104", ""},
        {"host:", "no port"},
        {"host", "no port; an entry is host:port, or [address]:port for an IPv6 address"},
        {":104", "no host name before the port"},
        {"[::1", "the \"[\" of an IPv6 address is not closed"},
        {"[::1:104", "the \"[\" of an IPv6 address is not closed"},
        {"::1:104", "an IPv6 address is written [address]:port"},
        {"a:1:2", "an IPv6 address is written [address]:port"},
        {"[x]y:104", "brackets that do not enclose the whole address"},
        {"a]:104", "brackets that do not enclose the whole address"},
        {"a:0", "the port 0 is outside 1 to 65535"},
        {"a:70000", "the port 70000 is outside 1 to 65535"},
        {"a:123456", "the port 123456 is outside 1 to 65535"},
        {"a:-1", "the port -1 is outside 1 to 65535"},
        {"a:abc", "the port \"abc\" is not a number"},
        {"a: 12", "the port \" 12\" is not a number"},
        {"a:1e3", "the port \"1e3\" is not a number"},
    };
    std::vector<std::string> entries;
    for (const Case& c : cases) entries.push_back(c.Entry);
    const auto oracle = test::RunPython(test::SourcePath("tests/client/host_entry_oracle.py"), entries);
    ASSERT_EQ(oracle.ExitCode, 0);
    std::istringstream lines(oracle.Output);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Entry);
        std::string expected;
        // An oracle that stops early fails here, and its lines cannot be matched with the wrong
        // entries.
        ASSERT_TRUE(std::getline(lines, expected));
        if (c.Refusal.empty()) {
            const THostEntry parsed = ParseHostEntry(c.Entry);
            EXPECT_EQ("ok " + parsed.Host + " " + std::to_string(parsed.Port), expected);
            // written back the same way
            EXPECT_EQ(ParseHostEntry(FormatHostEntry(parsed.Host, parsed.Port)), parsed);
        } else {
            EXPECT_EQ(expected, "refused");
            EXPECT_EQ(ErrorOf<EHostEntryError>([&] { ParseHostEntry(c.Entry); }),
                      "Host list entry \"" + c.Entry + "\": " + c.Refusal);
            // The Try form reports the same refusal by an empty result and does not raise.
            EXPECT_FALSE(TryParseHostEntry(c.Entry));
        }
    }
    // Formatting adds brackets to the IPv6 address and leaves the IPv4 one as it is, so that the
    // last colon always separates the port.
    EXPECT_EQ(FormatHostEntry("::1", 4006), "[::1]:4006");
    EXPECT_EQ(FormatHostEntry("127.0.0.4", 4006), "127.0.0.4:4006");
    // Text typed into a single field is treated more leniently than a whole entry: blanks around
    // the host or the port are dropped, and so are the brackets of an address.
    EXPECT_EQ(HostNameOf("  [::1] "), "::1");
    EXPECT_EQ(ParseHostPort(" 4006 "), 4006);
    // With a port alone there is no entry to quote, so the message lacks the "Host list entry"
    // prefix.
    EXPECT_EQ(ErrorOf<EHostEntryError>([] { ParseHostPort("x1"); }), "The port \"x1\" is not a number");
    EXPECT_EQ(ErrorOf<EHostEntryError>([] { ParseHostPort(""); }), "No port");
}

class HostDialogs : public ::testing::Test {
protected:
    // Declared before scope, which is built on it and is therefore destroyed first.
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
};

TEST_F(HostDialogs, TextsAndDefaults) {
    TSelectPacsHostForm retry;
    // The dialog names matter beyond display: the scripted services look up a dialog's script by
    // this name, as the next test does with "TNewHostForm".
    EXPECT_EQ(retry.DialogName(), "TSelectPacsHostForm");
    EXPECT_EQ(retry.Caption, "retry connection");
    EXPECT_EQ(retry.RadioGroup1Caption, "Hosts");
    EXPECT_EQ(retry.RadioGroup1Columns, 2);
    EXPECT_EQ(retry.Button1Caption, "Setup");
    EXPECT_TRUE(retry.NewHost.empty());
    TNewHostForm newHost;
    EXPECT_EQ(newHost.DialogName(), "TNewHostForm");
    EXPECT_EQ(newHost.Caption, "New Host");
    EXPECT_EQ(newHost.Label1, "Host Name");
    EXPECT_EQ(newHost.Label2, "Port");
    EXPECT_EQ(newHost.BitBtn1Caption, "OK");
    EXPECT_EQ(newHost.BitBtn2Caption, "Cancel");
}

// Button1Click of the retry dialog opens the New Host dialog, the script below fills that in and
// presses a button, and the retry dialog then takes the result over or stays as it was.
TEST_F(HostDialogs, SetupAnswers) {
    // the New Host dialog's answer and what the retry dialog makes of it
    struct Case {
        std::string Name;
        std::string Edit1, Edit2;
        bool PressOk;           // else Cancel
        int NewHostResult;      // what OK leaves (mrNone: stays open)
        std::string Message;    // shown by OK
        // Also the value Button1Click must return.
        bool Closes;            // the retry dialog closes with Retry
        std::string Added;      // radio item appended
        std::string NewHost;
        int NewPort;
    };
    // With a blank host name OK closes the dialog without a message and the port "abc" is not
    // complained about, yet nothing is added. The host "[::1" contains colons and is put in
    // brackets itself, giving "[[::1]:104", which is then refused as an entry.
    const std::vector<Case> cases = {
        {"host and port", "D", "4006", true, mrOk, "", true, "D:4006", "D", 4006},
        {"an IPv6 address", "::1", "11112", true, mrOk, "", true, "[::1]:11112", "::1", 11112},
        {"an IPv6 address in brackets", " [::1] ", " 104", true, mrOk, "", true, "[::1]:104", "::1", 104},
        {"no host name", "  ", "abc", true, mrOk, "", false, "", "", 0},
        {"cancel", "D", "4006", false, mrCancel, "", false, "", "", 0},
        {"a port that is not a number", "D", "40x6", true, mrNone, "The port \"40x6\" is not a number", false, "",
         "", 0},
        {"no port", "D", "", true, mrNone, "No port", false, "", "", 0},
        {"port 0", "D", "0", true, mrNone, "The port 0 is outside 1 to 65535", false, "", "", 0},
        {"port 70000", "D", "70000", true, mrNone, "The port 70000 is outside 1 to 65535", false, "", "", 0},
        {"a stray bracket", "[::1", "104", true, mrNone,
         "Host list entry \"[[::1]:104\": the \"[\" of an IPv6 address is not closed", false, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The services object is shared by all cases, so messages of an earlier case would
        // otherwise be counted in this one.
        ui.Calls.clear();
        ui.DialogScripts["TNewHostForm"] = [&](TUiDialog& dialog) {
            auto& form = dynamic_cast<TNewHostForm&>(dialog);
            form.Edit1 = c.Edit1;
            form.Edit2 = c.Edit2;
            // Cleared before the click, so that mrNone afterwards means the click itself left the
            // dialog open.
            form.ModalResult = mrNone;
            if (c.PressOk) form.BitBtn1Click(); else form.BitBtn2Click();
            EXPECT_EQ(form.ModalResult, c.NewHostResult);
            // a window left open is closed by the user afterwards
            return form.ModalResult == mrNone ? int(mrCancel) : form.ModalResult;
        };
        TSelectPacsHostForm retry;
        retry.RadioGroup1Items = {"A:104", "B:104"};
        // Runs the script above before it returns, so the form's own expectations are checked
        // inside this call.
        EXPECT_EQ(retry.Button1Click(), c.Closes);
        const auto messages = ui.CallsOf(TUiCallKind::MessageBox);
        if (c.Message.empty()) {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].Text, c.Message);
        }
        // Without a new host the retry dialog must stay open, even where the New Host dialog was
        // closed with OK.
        EXPECT_EQ(retry.ModalResult, c.Closes ? mrRetry : mrNone);
        // The existing hosts stay in place and in order; a new one goes to the end, and a refused
        // or cancelled one leaves the list unchanged.
        std::vector<std::string> items = {"A:104", "B:104"};
        if (!c.Added.empty()) items.push_back(c.Added);
        EXPECT_EQ(retry.RadioGroup1Items, items);
        // NewHost is the bare name, while the list item is the formatted entry: "::1" beside
        // "[::1]:11112".
        EXPECT_EQ(retry.NewHost, c.NewHost);
        EXPECT_EQ(retry.NewPort, c.NewPort);
    }
}

} // namespace
