#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>

#include "HidHandler.h"
#include "LangLookAndFeel.h"
#include "ProgressMirror.h"
#include "ScreenInputs.h"
#include "UpdateSection.h"
#include "UpdateState.h"

class AlineButton;
class HidCtrl;
class ProgressLookAndFeel;

// The window's content and the host of the whole firmware update: the screens, the
// language list, the progress bar and the two buttons; the worker thread
// "UpdatingThread" that runs the update; the receiver of the device link's events.
//
// The class spans both halves of the program. Its operations live in files named by
// subject:
//   ui/      MainComponent.cpp (construction, destruction), Screens.cpp (updateScreen,
//            resized, paint), FormatText.cpp, UserActions.cpp (buttons, language list,
//            refreshes, device events)
//   device/  UpdateFileSearch.cpp, UpdateFileCheck.cpp, UpdateFileCrc.cpp (the update
//            file), UpdateState.cpp (setState), UpdateProtocol.cpp (transact, handshake,
//            version query, abort), UpdateEngine.cpp (run and its steps, shutDownAndQuit)
//
// Threads: the message thread runs everything but run() and what run() calls. Fields
// that both threads touch are atomics, or are handed over through replyEvent under
// replyLock; the rest belong to one thread (see each group).
class MainComponent : public juce::Component,
                      public juce::AsyncUpdater,
                      public juce::Thread,
                      public HidHandler,
                      public juce::ComboBox::Listener,
                      public juce::Button::Listener
{
public:
    MainComponent();
    ~MainComponent() override;

    //==============================================================================
    // Screens (Screens.cpp, FormatText.cpp). Message thread.
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Rebuilds the screen of the current state: title, texts, children, focus rules.
    void updateScreen();

    // What the screen of this moment is built from.
    ScreenInputs screenInputs() const;

    // printf-style formatting of up to four text arguments ("%s", "%02s", "% s") into
    // at most 255 bytes of UTF-8.
    static juce::String formatText (juce::String format, juce::String a1, juce::String a2,
                                    juce::String a3, juce::String a4);

    // The top of the body text below a heading whose last glyph is the last one laid in
    // glyphs: that glyph's bottom edge, whitespace included.
    int bodyTop() const;

    //==============================================================================
    // User actions and device events (UserActions.cpp). Message thread.
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void handleAsyncUpdate() override;

    void onDeviceRemoved() override;
    void onDeviceArrived() override;
    void onInputReport (int value) override;

    //==============================================================================
    // Update engine (UpdateEngine.cpp). run() is the worker; shutDownAndQuit is the
    // message thread's way out of the program.
    void run() override;
    bool computeTotalBytes();
    static juce::uint32 byteSum (const juce::MemoryBlock& block);
    void shutDownAndQuit();

    //==============================================================================
    // Command protocol (UpdateProtocol.cpp). transact, handshake and queryDeviceVersion
    // run on the worker; sendAbortCommand on the message thread.
    bool transact();
    bool handshake();
    bool queryDeviceVersion();
    bool sendAbortCommand();

    //==============================================================================
    // Update file: search and check (UpdateFileSearch.cpp, UpdateFileCheck.cpp,
    // UpdateFileCrc.cpp). Message thread, before the worker starts.

    // Searches the update file's folder (the program's own) and checks the file.
    void findUpdateFile();

    // The same search in the given folder.
    void findUpdateFile (const juce::File& folder);

    // Takes the check result r of the chosen file into the sections, fileReady and
    // the state.
    void applyUpdateFileCheck (const juce::File& chosen, int r);

    // The folder that holds the program's executable.
    static juce::File programFolder();

    // The file the search chooses in the folder, or juce::File() when none qualifies.
    static juce::File chooseUpdateFile (const juce::File& folder);

    // The number a candidate's name carries (the three characters the wildcard
    // matched, read as a decimal integer); 0 for a name that is no candidate.
    static int updateFileNumber (const juce::String& fileName);

    // 1 when the file is a valid update file, else the error ID of the first failed check.
    static int validateUpdateFile (const juce::File& file, juce::uint32& versionCode, juce::String& versionText);

    static bool isValidVersionText (const juce::String& text);
    static bool isValidVersionCode (juce::uint32 code);

    // CRC-16/XMODEM of count bytes; 0 when count is 0 or less.
    static juce::uint32 crc16 (const juce::uint8* data, int count);

    // The version text of four bytes, each one character; a zero byte ends it.
    static juce::String versionTextFromBytes (const juce::uint8* bytes);

    // The big-endian version code of four bytes.
    static juce::uint32 versionCodeFromBytes (const juce::uint8* bytes);

    //==============================================================================
    // Update state (UpdateState.cpp).

    // state = value, unless the state holds errorDeviceRemoved.
    void setState (UpdateState value);

    // The controller's removal: errorDeviceRemoved, only while the state is 1 to 6.
    // True when it took effect.
    bool markDeviceRemoved();

    //==============================================================================
    // Fields, by subject.

    // Screens: message thread only.
    juce::GlyphArrangement glyphs;
    ScreenInputs shownInputs;   // what the screen on show was built from
    LangLookAndFeel langLookAndFeel;
    juce::ComboBox* langs = nullptr;
    ProgressLookAndFeel* progressLookAndFeel = nullptr;

    // Written by the worker, read by the screens. The progress bar watches
    // shownProgress, which progressMirror copies from progress on the message thread,
    // so the bar follows the worker without a refresh and without a data race.
    std::atomic<double> progress { 0.0 };
    double shownProgress = 0.0;
    juce::ProgressBar* progressBar = nullptr;
    AlineButton* okButton = nullptr;
    AlineButton* cancelButton = nullptr;

    // Held around every refresh request and around the refresh that answers it.
    juce::CriticalSection screenLock;

    // The reply hand-over: onInputReport copies a payload into replyBuffer and signals
    // replyEvent; the worker takes it into lastReply. replyLock makes each copy whole.
    juce::WaitableEvent replyEvent;
    juce::CriticalSection replyLock;

    // The update file: written on the message thread before the worker starts; the
    // worker's version step then marks the sections.
    std::array<UpdateSection, 3> sections;
    juce::int64 totalBytes = 0;

    // Written on the message thread and the worker; every write goes through setState
    // or markDeviceRemoved, each one atomic test-and-store.
    std::atomic<UpdateState> state { stateInitial };

    int fileReady = 0;
    juce::uint32 fileVersionCode = 0;
    juce::uint32 deviceVersionCode = 0;
    juce::String fileVersionText;
    juce::String deviceVersionText;   // written by the worker before it sets stateReady
    juce::uint32 blockChecksum = 0;

    HidCtrl* hidCtrl = nullptr;

    // The command being exchanged (worker only) and the reply handed over to it.
    juce::uint8 commandBuffer[64] = {};
    juce::uint8 replyBuffer[64] = {};
    juce::uint8 lastReply[64] = {};

    // Written by the worker, read by the screens and the buttons.
    std::atomic<int> currentSection { 0 };
    std::atomic<bool> firstSectionErased { false };
    bool userStarted = false;   // message thread only
    std::atomic<int> finished { 0 };

    // The run's counters: worker only, zero when it starts.
    int sectionIndex = 0;
    int blockStart = 0;
    juce::int64 bytesDone = 0;
    juce::int64 lastRequestedView = -1;   // what the last refresh request showed

    //==============================================================================
    // Settings the program never changes; tests shorten the wait or point the search
    // at a folder of their own.
    int replyTimeoutMs = 10000;
    juce::File updateFileFolder;   // empty: the program's own folder

    // Runs on the message thread in every stop of the worker, right after its reply
    // wait was released and before the stop waits for it to end; tests widen that
    // moment with it. Empty in the program.
    std::function<void()> afterWorkerReleased;

    static constexpr int stopTimeoutMs = 5000;
    static constexpr int removalPauseMs = 100;

private:
    // Tells the worker to exit, releases its reply wait and stops it (at most
    // stopTimeoutMs). Every way out of a run goes through here.
    void stopWorker();

    // Worker steps (UpdateEngine.cpp).
    void performStep (int& waitMs);
    void connectStep();
    void eraseStep();
    void beginBlockStep();
    void transferBlockStep();
    void sendChecksumStep (int& waitMs);
    void pollBlockStep (int& waitMs);
    void finishRun();
    void requestRefresh();

    // Fills commandBuffer with a command: target, operation, and operands from byte 2.
    void prepareCommand (juce::uint8 target, juce::uint8 operation);
    // Sends commandBuffer and tells how it went: false when the step ends here (no
    // reply, or a reply that is not acted on), true when lastReply may be examined.
    bool sendCommand();

    ProgressMirror progressMirror { progress, shownProgress };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
