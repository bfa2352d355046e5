#pragma once

#include <juce_graphics/juce_graphics.h>

/** The palette both products draw with: a dark, flat surface with an amber
    accent. The look-and-feel takes its colours from here, and so do the
    editors' own painting and their labels. */
namespace HarmonyColours
{
inline const juce::Colour kAccent   { 0xFFFFB627 }; // active values and highlights
inline const juce::Colour kAccentSo { 0xFF8A6216 }; // values of disabled controls
inline const juce::Colour kBg       { 0xFF14161A }; // window background
inline const juce::Colour kPanel    { 0xFF1C1F26 }; // panel background
inline const juce::Colour kPanelHi  { 0xFF23272F }; // raised surfaces: buttons, boxes, knob bodies
inline const juce::Colour kLine     { 0xFF2E333D }; // outlines and rules
inline const juce::Colour kText     { 0xFFE8EAED }; // text
inline const juce::Colour kDim      { 0xFF7A828F }; // secondary text, chevrons
inline const juce::Colour kFaint    { 0xFF474D58 }; // tracks
} // namespace HarmonyColours
