// The application class of both standalone programs ("Sonvero" and
// "Sonvero Tune"), in place of JUCE's StandaloneFilterApp: the Standalone
// targets build with JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1, and JUCE's
// main() then asks juce_CreateApplication below for the application.
//
// It does what JUCE's own class does: the settings file
// "~/.config/<name>.settings", JUCE's StandaloneFilterWindow with its
// "Options" menu, more than one instance at a time, the state saved on quit.
// What it adds: the settings file is checked (SettingsFile) before the
// wrapper reads it. One that is broken or hostile is moved aside, the program
// starts with its defaults, and a message box says so once, naming where
// the old file went.
//
// Compiled into each Standalone target (it needs that product's JucePlugin_*
// settings), never into a library.
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "SettingsFile.h"

namespace
{
class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #endif
        appProperties.setStorageParameters (options);
        settingsFile = options.getDefaultFile();
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Before anything opens the settings file: ApplicationProperties
        // reads it on first use, which is the window's construction.
        const auto notice = checkSettingsFile();

        mainWindow = createWindow();

        // JUCE's window sizes its native window three times while it is built
        // (around the editor, at its position, then with a wider border once
        // it knows the editor is resizable), and the window manager applies
        // each request in its own time. On a busy machine JUCE can read the
        // window's size back before the last request is applied, take the
        // older, smaller size for a resize by the user, and shrink the editor
        // to fit it: the window opens 5 pixels narrower and the editor keeps
        // that width. A native window made afresh at the finished size has
        // no request left in flight.
        mainWindow->removeFromDesktop();
        mainWindow->addToDesktop();
        mainWindow->setVisible (true);

        if (notice.isNotEmpty())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                    getApplicationName() + " started with its default settings",
                                                    notice, "OK", mainWindow.get());
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    /** Moves a settings file that must not be read out of the way; returns
        the message for the user, empty when the file was fine (or absent). */
    juce::String checkSettingsFile()
    {
        const auto problem = SettingsFile::problemWith (settingsFile);
        if (problem.isEmpty())
            return {};

        const auto what = "The settings file\n" + settingsFile.getFullPathName() + "\n" + problem + ". ";
        const auto aside = SettingsFile::moveAside (settingsFile);
        if (aside != juce::File())
            return what + "It was moved to\n" + aside.getFullPathName()
                   + "\nand the audio setup and the last state are back to their defaults.";

        // It stays where it is, so the wrapper must never open it: settings
        // held in memory serve this run, and nothing is saved.
        sessionOnlySettings = std::make_unique<juce::PropertySet>();
        return what + "It could not be moved aside, so this run starts from the defaults and saves no settings.";
    }

    std::unique_ptr<juce::StandaloneFilterWindow> createWindow()
    {
       #ifdef JucePlugin_PreferredChannelConfigurations
        juce::StandalonePluginHolder::PluginInOuts channels[] = { JucePlugin_PreferredChannelConfigurations };
        const juce::Array<juce::StandalonePluginHolder::PluginInOuts> channelConfigurations (channels, juce::numElementsInArray (channels));
       #else
        const juce::Array<juce::StandalonePluginHolder::PluginInOuts> channelConfigurations;
       #endif

        juce::PropertySet* settings = sessionOnlySettings != nullptr ? sessionOnlySettings.get()
                                                                     : appProperties.getUserSettings();
        return std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings, false, juce::String(), nullptr, channelConfigurations
           #if JUCE_DONT_AUTO_OPEN_MIDI_DEVICES_ON_MOBILE
            , false
           #endif
        );
    }

    juce::ApplicationProperties appProperties;
    juce::File settingsFile;
    std::unique_ptr<juce::PropertySet> sessionOnlySettings;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneApp();
}
