// The combo box's pop-up menu in the shared look, opened as the real window
// it is (this program runs under Xvfb with a window manager: see
// run-under-x.sh). Its picture goes to <build>/test-output/ui.
#include <gtest/gtest.h>

#include "../Pictures.h"
#include "DispatchUntil.h"

using namespace HarmonyColours;

namespace
{
juce::Component* menuWindowOtherThan (const juce::Component& window)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != &window && c->isShowing())
            return c;
    return nullptr;
}
} // namespace

TEST (SonveroPopupMenu, ComboBoxMenuWithSectionsAndTheSelectedItemHighlighted)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "needs an X display";

    Pictures::Stage stage { 260, 44 };
    auto& window = stage.canvas;
    window.setTopLeftPosition (40, 40);
    juce::ComboBox box;
    stage.add (box, { 10, 10, 220, 24 });

    // Laid out as the preset bars lay out their list.
    box.addSectionHeading ("Factory");
    box.addItemList ({ "Default", "Third Above", "Wide Duet", "Full Stack" }, 1);
    box.addSeparator();
    box.addSectionHeading ("User");
    box.addItemList ({ "My Vocal", "Live Set" }, 5);
    box.setSelectedId (3, juce::dontSendNotification);

    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    ASSERT_TRUE (dispatchUntil ([&] { return window.isShowing(); }));

    box.showPopup();
    juce::Component* menu = nullptr;
    ASSERT_TRUE (dispatchUntil ([&] { return (menu = menuWindowOtherThan (window)) != nullptr; }));
    ASSERT_TRUE (dispatchUntil ([&] { return menu->getHeight() > 6 * 20; }));

    const auto menuImage = Pictures::render (*menu);
    EXPECT_GT (Pictures::count (menuImage, kPanelHi), menuImage.getWidth() * menuImage.getHeight() / 3) << "background";
    EXPECT_GT (Pictures::count (menuImage, kAccent), 200) << "the selected item highlighted";

    // One picture: the window and the menu where they are on the screen.
    const auto origin = window.getScreenPosition();
    const auto area = window.getScreenBounds().getUnion (menu->getScreenBounds()).expanded (10);
    juce::Image picture (juce::Image::ARGB, area.getWidth() * 2, area.getHeight() * 2, true);
    {
        juce::Graphics g (picture);
        g.fillAll (kBg);
        g.drawImageAt (Pictures::render (window, 2.0f), (origin.x - area.getX()) * 2, (origin.y - area.getY()) * 2);
        g.drawImageAt (Pictures::render (*menu, 2.0f), (menu->getScreenX() - area.getX()) * 2,
                       (menu->getScreenY() - area.getY()) * 2);
    }
    EXPECT_TRUE (Pictures::save (picture, "combo-menu").existsAsFile());

    juce::PopupMenu::dismissAllActiveMenus();
    dispatchUntil ([&] { return menuWindowOtherThan (window) == nullptr; });
    window.removeFromDesktop();
}
