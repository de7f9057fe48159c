// The connect-and-retry procedure inside the binary's own network namespace: rotation
// through HostList over hosts that refuse (127.0.0.1 to 127.0.0.3, nothing listening),
// the retry dialog answered by the scripted services, a new host typed into Setup where
// storescp waits (127.0.0.4), four failed sends counted by storescp's log, IPv6 against
// the fake peer on ::1, bad host lists, and a worker's dialog shown on the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "dicom/client/HostEntry.h"
#include "dicom/client/PlainMainLoop.h"
#include "dicom/client/PlmDicomConnection.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/client/SelectNewHost.h"
#include "dicom/client/SelectPacsHost.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dictionary/PlmMsg.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/support/net/NetPeer.h"

using namespace vistrel;
using namespace std::chrono_literals;
using vistrel::test::ErrorOf;
using vistrel::test::net::PeerPort;
using vistrel::test::net::TDicomPeerSteps;
using vistrel::test::net::TPeer;
using vistrel::test::net::TPeerCommand;

namespace {

// Failures that the tests below read through ErrorOf begin with this prefix; what follows is
// GiveUpText when the user or the settings end the retries, or the refusal of a bad host list
// entry.
const std::string ReceiveError = "Enquanto tentava receber os dados, um erro aconteceu: ";
const std::string GiveUpText = std::string(KitMessages[217]);
const std::string Question = std::string(KitMessages[156]);
// In entry form, "host:port". C and D use ports of their own, so a connect that mixed the host of
// one entry with the port of another would show up in Tried and in the dialog text.
const std::string A = "127.0.0.1:104", B = "127.0.0.2:104", C = "127.0.0.3:11112", D = "127.0.0.4:4006";

// The host goes in as given, so a caller that expects an IPv6 address must pass it with its
// brackets. The question follows after CR LF, as it does after a send error.
std::string ConnectMessage(const std::string& host, int port) {
    return "Não foi possível conectar ao servidor (" + host + ":" + std::to_string(port) +
           ")! Por favor, verifique a sua configuração de rede\r\n" + Question;
}

// Records each connect it tries, as "host:port".
class TRecordingConnection : public TPlmDicomConnection {
public:
    std::vector<std::string> Tried;
    void Connect() override {
        // Recorded before the real connect, so that an attempt that throws is still in the list.
        Tried.push_back(FormatHostEntry(Host(), Port()));
        TPlmDicomConnection::Connect();
    }
};

// The current host and the host list are set apart from each other: the list may be empty, or may
// lack the current host, and the tests use both.
std::unique_ptr<TRecordingConnection> Connection(const std::string& entry, std::vector<std::string> hosts = {}) {
    auto connection = std::make_unique<TRecordingConnection>();
    const THostEntry current = ParseHostEntry(entry);
    connection->SetHost(current.Host);
    connection->SetPort(current.Port);
    connection->CalledTitle = "STORESCP";
    connection->CallingTitle = "VISTREL";
    connection->SetReceiveTimeout(20000);
    connection->HostList = std::move(hosts);
    return connection;
}

// The port is given twice, once on the storescp command line and once to TPeer itself.
TPeer Storescp(int port) {
    return TPeer(TPeerCommand{{"storescp", "-v", "--aetitle", "STORESCP", std::to_string(port)}}, port);
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // The search moves on by one character, not by the length of the match, so overlapping matches
    // count too: "aa" is found twice in "aaa". The markers counted here cannot overlap themselves.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

using TAnswer = std::function<int(TSelectPacsHostForm&)>;

// The scripted services, answering the retry dialog from a list (then Abort) and keeping
// a copy of each form they were shown.
struct TRetryAnswers {
    // The script captures this, so the object has to stay where it was built. Answers is read when
    // a dialog shows, not here, which lets a test build the object with an empty list and fill it
    // once Ui exists.
    explicit TRetryAnswers(std::vector<TAnswer> answers) : Answers(std::move(answers)) {
        Ui.DialogScripts["TSelectPacsHostForm"] = [this](TUiDialog& dialog) {
            auto& form = dynamic_cast<TSelectPacsHostForm&>(dialog);
            // Copied before the answer runs, so Shown keeps the form as the user would first see
            // it, without the item an answer selects or the host it types.
            Shown.push_back(form);
            const size_t index = Shown.size() - 1;
            // Abort past the end of the list also ends the retry loop: a dialog too many shows up
            // as a wrong size of Shown, not as a test that never ends.
            return index < Answers.size() ? Answers[index](form) : int(mrAbort);
        };
    }
    // Setup, with host and port typed into the New Host dialog and OK pressed.
    static TAnswer Setup(TScriptedUiServices& ui, const std::string& host, const std::string& port) {
        // Host and port are copied because the answer runs long after Setup has returned. The
        // services are held by reference and must outlive the answer.
        return [&ui, host, port](TSelectPacsHostForm& form) {
            // The New Host script has to be in place before Button1Click, since that click opens
            // the second dialog from inside the answer to the first.
            ui.DialogScripts["TNewHostForm"] = [host, port](TUiDialog& dialog) {
                auto& newHost = dynamic_cast<TNewHostForm&>(dialog);
                newHost.Edit1 = host;
                newHost.Edit2 = port;
                newHost.BitBtn1Click();
                return newHost.ModalResult;
            };
            form.Button1Click();
            // The result is the one the click left on the form, so the test follows the form's own
            // code and does not choose a modal result itself.
            return form.ModalResult;
        };
    }
    std::vector<TAnswer> Answers;
    std::vector<TSelectPacsHostForm> Shown;
    TScriptedUiServices Ui;
    // Declared after Ui, so it is built after the services it installs and is gone before they are
    // destroyed.
    TUiServicesScope Scope{Ui};
};

const TAnswer Abort = [](TSelectPacsHostForm&) { return int(mrAbort); };
// Leaves the radio group as it came, so the host retried is the one the form had selected.
const TAnswer Retry = [](TSelectPacsHostForm&) { return int(mrRetry); };

TEST(ConnectionRetry, RotationThenTheRetryDialog) {
    struct Case {
        std::string Name;
        // A function and not a plain list, because Setup needs the services object that the loop
        // creates anew for each case.
        std::function<std::vector<TAnswer>(TScriptedUiServices&)> Answers;
        std::vector<std::string> Tried;
        bool Echoes;  // else gives up
        std::vector<std::string> HostList;
    };
    const std::vector<Case> cases = {
        {"abort", [](TScriptedUiServices&) { return std::vector<TAnswer>{Abort}; }, {A, B, C}, false, {A, B, C}},
        {"the window closed", [](TScriptedUiServices&) { return std::vector<TAnswer>{[](auto&) { return int(mrCancel); }}; },
         {A, B, C}, false, {A, B, C}},
        // the rotation goes on after the chosen host, up to the one that failed first
        {"retry on the second item",
         [](TScriptedUiServices&) {
             // Expected order: A, B, C before the dialog, then the chosen B, then B and C from the
             // list, and the second dialog aborts. B stands twice in a row because the walk
             // restarts at the second entry whatever item was chosen.
             return std::vector<TAnswer>{[](TSelectPacsHostForm& form) {
                                             form.RadioGroup1ItemIndex = 1;
                                             return int(mrRetry);
                                         },
                                         Abort};
         },
         {A, B, C, B, B, C}, false, {A, B, C}},
        {"retry with no item selected tries the current host again",
         [](TScriptedUiServices&) {
             // With index -1 the host that failed last, C, is tried again; then the walk takes B
             // and C as in the case above. This gives A, B, C, C, B, C.
             return std::vector<TAnswer>{[](TSelectPacsHostForm& form) {
                                             form.RadioGroup1ItemIndex = -1;
                                             return int(mrRetry);
                                         },
                                         Abort};
         },
         {A, B, C, C, B, C}, false, {A, B, C}},
        {"setup with a host where storescp waits",
         [](TScriptedUiServices& ui) { return std::vector<TAnswer>{TRetryAnswers::Setup(ui, "127.0.0.4", "4006")}; },
         {A, B, C, D}, true, {A, B, C, D}},
    };
    // One storescp serves all cases. Only the setup case should reach it, which the echo count
    // after the loop confirms.
    TPeer storescp = Storescp(4006);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TRetryAnswers answers({});
        answers.Answers = c.Answers(answers.Ui);
        auto connection = Connection(A, {A, B, C});
        if (c.Echoes) {
            EXPECT_TRUE(connection->Echo());
            EXPECT_EQ(FormatHostEntry(connection->Host(), connection->Port()), D);
            connection->Disconnect();
        } else {
            EXPECT_EQ(ErrorOf([&] { connection->Echo(); }), ReceiveError + GiveUpText);
        }
        EXPECT_EQ(connection->Tried, c.Tried);
        EXPECT_EQ(connection->HostList, c.HostList);
        // The walk has come round to the first entry, also after a success on the host that Setup
        // added at the end of the list.
        EXPECT_EQ(connection->HostIndex, 0);
        ASSERT_FALSE(answers.Shown.empty());
        // the first dialog: every host, the first selected, the last failure
        const TSelectPacsHostForm& first = answers.Shown[0];
        EXPECT_EQ(first.RadioGroup1Items, (std::vector<std::string>{A, B, C}));
        EXPECT_EQ(first.RadioGroup1ItemIndex, 0);
        EXPECT_EQ(first.Memo1, ConnectMessage("127.0.0.3", 11112));
        // Later dialogs name C as well, because each further walk through the list ends there.
        for (const TSelectPacsHostForm& shown : answers.Shown) EXPECT_EQ(shown.Memo1, ConnectMessage("127.0.0.3", 11112));
        // As many dialogs as answers: no answer was left over and the Abort past the end was not
        // used. Calling Answers again only builds the list; it runs none of the answers.
        EXPECT_EQ(answers.Shown.size(), c.Answers(answers.Ui).size());
    }
    storescp.Stop();
    EXPECT_EQ(Count(storescp.Log(), "Received Echo Request"), 1) << storescp.Log();
}

TEST(ConnectionRetry, FourFailedSendsThenTheDialogWithTheLastError) {
    // A peer that closes each connection, unread, once it has accepted the association: the
    // store's data set (24 MB, more than the socket buffers hold) meets a reset connection,
    // every send fails. The peer's transcript counts the associations.
    struct Case {
        std::string Name;
        std::vector<TAnswer> Answers;
        // Four sends fail before the first dialog. A retry adds just one more before the next
        // dialog, so one Retry and then Abort make 4 + 1 = 5.
        int Associations;
    };
    const std::vector<Case> cases = {
        {"abort", {Abort}, 4},
        // after the first retry every failure asks at once
        {"retry once, then abort", {Retry, Abort}, 5},
    };
    auto ct = std::make_unique<TDicomDataset>();
    ASSERT_TRUE(ct->LoadFromFile(test::PydicomTestFiles() + "CT_small.dcm"));
    // 24 << 20 is 25165824 characters in a single text value. A small data set could fit into the
    // socket buffers, and the send would then seem to succeed.
    ct->Attributes->SetString(0x0040, 0xA160, std::string(24 << 20, 'x'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> steps;
        // One round per expected association: read the request, accept it, then go on to the next
        // connection without reading the data set.
        for (int i = 0; i < c.Associations; ++i)
            steps.insert(steps.end(), {"recv", "ac:{\"contexts\":[[1,0,\"1.2.840.10008.1.2\"]],\"max\":16384}", "accept"});
        TPeer peer(TDicomPeerSteps{steps});
        TRetryAnswers answers(c.Answers);
        // No host list here, so the dialog offers the current host as its single item.
        auto connection = Connection("127.0.0.1:" + std::to_string(PeerPort));
        EXPECT_EQ(ErrorOf([&] { connection->Store(*ct->Attributes); }), ReceiveError + GiveUpText);
        // The thrown text holds only the give-up message. The cause of the last failed send is
        // kept in the association, and the dialog shows it.
        const std::string lastError = connection->Association().LastError;
        EXPECT_FALSE(lastError.empty());
        ASSERT_EQ(answers.Shown.size(), c.Answers.size());
        for (const TSelectPacsHostForm& shown : answers.Shown) {
            EXPECT_EQ(shown.Memo1, lastError + "\r\n" + Question);
            EXPECT_EQ(shown.RadioGroup1Items, (std::vector<std::string>{"127.0.0.1:" + std::to_string(PeerPort)}));
        }
        // Leaves the peer time to note what it has received before it is stopped and its
        // transcript is counted.
        std::this_thread::sleep_for(300ms);
        peer.Stop();
        // PDU type 01 is the association request in DICOM, so this counts attempts that got as far
        // as asking for an association.
        EXPECT_EQ(Count(peer.Transcript(), "pdu 01"), c.Associations) << peer.Transcript();
    }
}

// Switching the dialog off switches off the rotation too: B and C are listed but not tried. The
// scripted Retry is there so that a dialog shown by mistake would lead to more connects.
TEST(ConnectionRetry, WithoutInteractiveRetryARefusalGivesUpAtOnce) {
    TRetryAnswers answers({Retry});
    auto connection = Connection(A, {A, B, C});
    connection->InteractiveRetry = false;
    EXPECT_EQ(ErrorOf([&] { connection->Echo(); }), ReceiveError + GiveUpText);
    EXPECT_EQ(connection->Tried, (std::vector<std::string>{A}));
    EXPECT_TRUE(answers.Shown.empty());
    EXPECT_EQ(answers.Ui.Count(TUiCallKind::ShowModal), 0);
    // Still -1: the walk through the list never began.
    EXPECT_EQ(connection->HostIndex, -1);
}

TEST(ConnectionRetry, IPv6ThroughTheListAndThroughSetup) {
    // Oracle: the fake peer listens on ::1 only and answers one C-ECHO.
    const std::string ac = R"(ac:{"contexts":[[1,0,"1.2.840.10008.1.2"]],"max":16384})";
    // 32816 is 0x8030, the C-ECHO response, and 257 is 0x0101, which says that no data set
    // follows. The reply names message 1, so the echo has to be the first message on its
    // association.
    const std::string echoRsp =
        R"(cmd:1:{"CommandField":32816,"MessageIDBeingRespondedTo":1,"Status":0,"CommandDataSetType":257})";
    // The brackets keep the colons of the address apart from the one before the port. Host() gives
    // the address back without them.
    const std::string v6 = "[::1]:" + std::to_string(PeerPort);
    for (const bool throughSetup : {false, true}) {
        SCOPED_TRACE(throughSetup ? "setup" : "host list");
        // The last recv waits for the release request that Disconnect sends. The bytes after it
        // are the release response: type 06, a reserved byte, length 4 and four reserved bytes.
        TPeer peer(TDicomPeerSteps{{"recv", ac, "recv", echoRsp, "recv", "send:06000000000400000000"}, "::1"});
        TRetryAnswers answers({});
        answers.Answers = {TRetryAnswers::Setup(answers.Ui, "::1", std::to_string(PeerPort))};
        // Both ways start with a refusal by A. With a list the walk then finds the IPv6 entry and
        // the Setup answer stays unused; without one the dialog opens and Setup types the address.
        // Tried and HostList must come out the same.
        auto connection = Connection(A, throughSetup ? std::vector<std::string>{} : std::vector<std::string>{A, v6});
        EXPECT_TRUE(connection->Echo());
        EXPECT_EQ(connection->Host(), "::1");
        EXPECT_EQ(connection->Port(), PeerPort);
        EXPECT_EQ(connection->Socket().PeerAddress(), "::1");
        EXPECT_EQ(connection->Tried, (std::vector<std::string>{A, v6}));
        EXPECT_EQ(connection->HostList, (std::vector<std::string>{A, v6}));
        EXPECT_EQ(answers.Shown.size(), throughSetup ? 1u : 0u);
        connection->Disconnect();
        // The peer ends only after its last step, so this also shows that the release request
        // arrived.
        EXPECT_TRUE(peer.WaitForExit());
        // the release request came over IPv6 too
        EXPECT_NE(peer.Transcript().find("pdu 05 length=4"), std::string::npos) << peer.Transcript();
    }
}

TEST(ConnectionRetry, AnIPv6HostIsInBracketsInTheConnectMessage) {
    // nothing listens on ::1 at that port
    TRetryAnswers answers({});
    const std::string v6 = "[::1]:" + std::to_string(PeerPort + 7);
    auto connection = Connection(v6);
    EXPECT_EQ(ErrorOf([&] { connection->Echo(); }), ReceiveError + GiveUpText);
    ASSERT_EQ(answers.Shown.size(), 1u);
    // The brackets are passed in by hand, so the test fails if the connection leaves them out of
    // its message.
    EXPECT_EQ(answers.Shown[0].Memo1, ConnectMessage("[::1]", PeerPort + 7));
    EXPECT_EQ(answers.Shown[0].RadioGroup1Items, (std::vector<std::string>{v6}));
}

TEST(ConnectionRetry, BadHostLists) {
    std::vector<std::string> many;
    // Ports 20001 to 21000 on one address: a thousand distinct entries, each refused at once, so
    // the long walk stays quick.
    for (int i = 0; i < 1000; ++i) many.push_back("127.0.0.1:" + std::to_string(20001 + i));
    struct Case {
        std::string Name;
        std::string Current;
        // An entry is parsed only when the walk reaches it. The current host is therefore tried
        // first even when the list is bad, which is why Tried is 1 and not 0 in those cases. The
        // refusal then ends the request without a dialog.
        std::vector<std::string> HostList;
        size_t Tried;          // connects tried
        size_t Dialogs;
        std::string Refusal;   // empty: gives up after the dialog
        // An empty list is filled with the current host. A list with entries is left as it is,
        // even if the current host is missing from it: C with {A, B} tries C, A, B and still ends
        // as {A, B}.
        std::vector<std::string> Listed;  // HostList afterwards (the radio items of a dialog)
    };
    const std::vector<Case> cases = {
        {"an empty list", A, {}, 1, 1, "", {A}},
        {"no port", A, {"127.0.0.2:"}, 1, 0, "Host list entry \"127.0.0.2:\": no port", {"127.0.0.2:"}},
        {"no host", A, {":104"}, 1, 0, "Host list entry \":104\": no host name before the port", {":104"}},
        {"a stray bracket", A, {"[::1"}, 1, 0, "Host list entry \"[::1\": the \"[\" of an IPv6 address is not closed",
         {"[::1"}},
        {"port 0", A, {A, "127.0.0.2:0"}, 1, 0, "Host list entry \"127.0.0.2:0\": the port 0 is outside 1 to 65535",
         {A, "127.0.0.2:0"}},
        {"port 70000", A, {A, "127.0.0.2:70000"}, 1, 0,
         "Host list entry \"127.0.0.2:70000\": the port 70000 is outside 1 to 65535", {A, "127.0.0.2:70000"}},
        {"duplicates", A, {A, B, A}, 3, 1, "", {A, B, A}},
        {"the current host not listed", C, {A, B}, 3, 1, "", {A, B}},
        {"a thousand hosts", many[0], many, 1000, 1, "", many},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TRetryAnswers answers({Abort});
        auto connection = Connection(c.Current, c.HostList);
        const std::string error = ErrorOf([&] { connection->Echo(); });
        EXPECT_EQ(error, ReceiveError + (c.Refusal.empty() ? GiveUpText : c.Refusal));
        EXPECT_EQ(connection->Tried.size(), c.Tried);
        ASSERT_EQ(answers.Shown.size(), c.Dialogs);
        // Shown[0] exists only in the cases that end in a dialog.
        if (c.Dialogs) {
            EXPECT_EQ(answers.Shown[0].RadioGroup1Items, c.Listed);
        }
        EXPECT_EQ(connection->HostList, c.Listed);
    }
    // the next request goes on past an entry that could not be used
    TRetryAnswers answers({Abort});
    auto connection = Connection(A, {A, "bad:", B});
    EXPECT_EQ(ErrorOf([&] { connection->Echo(); }), ReceiveError + "Host list entry \"bad:\": no port");
    EXPECT_EQ(ErrorOf([&] { connection->Echo(); }), ReceiveError + GiveUpText);
    // The first request tries A and stops at "bad:". The second starts with A again, since the bad
    // entry never became the current host, then passes over it to B and asks once.
    EXPECT_EQ(connection->Tried, (std::vector<std::string>{A, A, B}));
    EXPECT_EQ(answers.Shown.size(), 1u);
}

// Ends the process when a test outlives its bound: a deadlock fails instead of hanging.
class TWatchdog {
public:
    TWatchdog(std::chrono::seconds bound, std::string what)
        : Thread([this, bound, what = std::move(what)] {
              std::unique_lock lock(Mutex);
              // The predicate covers a wake-up without cause, and also a test that ends before
              // this thread starts to wait: Finished is then already true and the wait returns at
              // once.
              if (!Done.wait_for(lock, bound, [this] { return Finished; })) {
                  std::fprintf(stderr, "watchdog: %s did not end within %lld s\n", what.c_str(),
                               static_cast<long long>(bound.count()));
                  // Ends the process without running destructors or exit handlers; one of those
                  // might join the very thread that is stuck.
                  std::_Exit(1);
              }
          }) {}
    ~TWatchdog() {
        {
            // Set under the mutex, so the change cannot fall between the waiting thread's check of
            // Finished and its sleep, where the notification would be lost.
            std::lock_guard lock(Mutex);
            Finished = true;
        }
        Done.notify_all();
        Thread.join();
    }

private:
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    // Declared last: the thread starts in the constructor and uses the mutex, the condition
    // variable and the flag, which must exist by then.
    std::thread Thread;
};

// Job 1 storing CT_small on a port where nothing listens.
struct TDeadHostStore {
    // The loader gets a pointer to Loop, so Loop is declared before it and outlives it.
    TDeadHostStore() : Loader(std::make_unique<TPlmDicomConnectionThread>(false, &Loop)) {
        Input = ReadLoaderFile(test::PydicomTestFiles() + "CT_small.dcm");
        Loader->Port = PeerPort;
        Loader->CalledTitle = "NOBODY";
        Loader->FreeOnTerminate = true;
        // Input keeps ownership and the list holds a plain pointer. Input is declared before
        // Loader, so the data set is still there while the loader is being destroyed.
        Loader->DatasetList.push_back(Input.get());
        Loader->OnStoreProgress = [this](TObject*, int index) { Progress.push_back(index); };
        Loader->OnStatus = [this](TObject*) { Reports.push_back(Loader->StatusText); };
        Loader->Job = tjStoreDatasets;
    }
    // Taken when the object is built, so build it on the thread that will run Loop.
    const std::thread::id Main = std::this_thread::get_id();
    TPlainMainLoop Loop;
    std::unique_ptr<TDicomDataset> Input;
    std::unique_ptr<TPlmDicomConnectionThread> Loader;
    std::vector<int> Progress;
    std::vector<std::string> Reports;
};

TEST(ConnectionRetryWorker, TheDialogIsShownOnTheMainThread) {
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "scripted services" : "no services: the fallback answers Cancel");
        TWatchdog watchdog(60s, "the store job");
        TDeadHostStore run;
        std::vector<std::thread::id> askedOn;
        std::vector<std::string> memos;
        TScriptedUiServices ui;
        ui.DialogScripts["TSelectPacsHostForm"] = [&](TUiDialog& dialog) {
            askedOn.push_back(std::this_thread::get_id());
            memos.push_back(dynamic_cast<TSelectPacsHostForm&>(dialog).Memo1);
            return int(mrAbort);
        };
        // Optional, so that one body serves both runs: left empty, the scripted services exist but
        // are not installed, and the dialog request gets the fallback answer.
        std::optional<TUiServicesScope> scope;
        if (installed) scope.emplace(ui);
        run.Loader->Resume();
        // The worker's dialog request and its reports are run by this loop, on this thread;
        // without it the job would wait for an answer. The 50 s limit lies below the watchdog's 60
        // s, so a slow job fails as an ordinary assertion first.
        ASSERT_TRUE(run.Loop.RunUntil([&] { return run.Loader->Ended(); }, 50s));
        EXPECT_FALSE(run.Loader->FatalException);
        // One report for data set 0, the same in both runs: the scripted Abort and the fallback's
        // Cancel both make the store give up.
        EXPECT_EQ(run.Reports, (std::vector<std::string>{"Imagem:0:" + ReceiveError + GiveUpText}));
        EXPECT_EQ(run.Progress, (std::vector<int>{0}));
        if (installed) {
            // One entry proves two things: the dialog ran on the main thread, and a refused
            // connect asks at once, without the repeats that a failed send gets.
            EXPECT_EQ(askedOn, (std::vector<std::thread::id>{run.Main}));
            EXPECT_EQ(memos, (std::vector<std::string>{ConnectMessage("127.0.0.1", PeerPort)}));
        } else {
            EXPECT_TRUE(askedOn.empty());
        }
    }
}

// The program stops the worker while the user looks at the dialog, and the answer (Retry)
// comes late: no second dialog, no further connect. Cancel drops every delivery; Terminate
// lets the store give up with one report.
TEST(ConnectionRetryWorker, AWorkerStoppedWhileTheDialogShowsTakesNoRetry) {
    struct TCase {
        const char* Name;
        bool Cancel;
        std::vector<std::string> Reports;
    };
    const TCase cases[] = {
        {"cancel", true, {}},
        {"terminate", false, {"Imagem:0:" + ReceiveError + GiveUpText}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWatchdog watchdog(60s, "the stopped store job");
        TDeadHostStore run;
        TScriptedUiServices ui;
        TUiServicesScope scope(ui);
        int shown = 0;
        // Runs on the main thread while the worker is blocked waiting for the answer, so the stop
        // request is in place before the worker sees Retry.
        ui.DialogScripts["TSelectPacsHostForm"] = [&](TUiDialog&) {
            ++shown;
            if (c.Cancel)
                run.Loader->Cancel();
            else
                run.Loader->Terminate();
            return int(mrRetry);
        };
        run.Loader->Resume();
        ASSERT_TRUE(run.Loop.RunUntil([&] { return run.Loader->Ended(); }, 50s));
        EXPECT_EQ(shown, 1);
        EXPECT_FALSE(run.Loader->FatalException);
        EXPECT_EQ(run.Reports, c.Reports);
        // Checked for Cancel only; the terminate case makes no demand on the progress calls.
        if (c.Cancel) EXPECT_TRUE(run.Progress.empty());
    }
}

TEST(ConnectionRetryWorker, AShutdownWhileTheDialogWaitsAnswersAbort) {
    TWatchdog watchdog(60s, "the shutdown of a store job");
    TDeadHostStore run;
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    run.Loader->Resume();
    // the worker waits for the main thread to show the dialog
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Loop is not pumped here, so the request stays queued and the worker stays blocked. The
    // deadline ends the polling if the request never comes, and the assertion below then fails.
    while (run.Loop.PendingCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(run.Loop.PendingCount(), 1);
    // freeing the loader releases the wait and joins the worker
    run.Loader.reset();
    // Pumped after the loader is gone, to show that a request left in the queue neither opens a
    // dialog nor delivers a report. The report handler reads Loader, which is null by now.
    run.Loop.ProcessMessages();
    EXPECT_EQ(ui.Count(TUiCallKind::ShowModal), 0);
    EXPECT_TRUE(run.Reports.empty());
}

} // namespace
