// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/web/web_page.h"

#include <emscripten.h>

// The page's side of each call is a method of the object the page hands the module as Module.page.

EM_JS(double, korva_page_clock_ms, (), { return performance.now(); });

EM_JS(void, korva_page_clock_started, (double ms), { Module.page.clockStarted(ms); });

// The sleep hands Asyncify a callback of the page's, which wakes the card by calling it.
EM_JS(void, korva_page_sleep, (double ms), { Asyncify.handleSleep(function(wake) { Module.page.sleep(ms, wake); }); });

EM_JS(void, korva_page_key_usages, (const char* text, std::size_t size),
      { Module.page.keyUsages(HEAPU8.subarray(text, text + size)); });

// The key packed into one number: the usage in the low 16 bits, then pressed, repeat, Ctrl, Shift, Alt.
EM_JS(int, korva_page_take_key, (), {
  const k = Module.page.takeKey();
  if (!k) return -1;
  return (k.usage & 0xFFFF) | (k.pressed ? 1 << 16 : 0) | (k.repeat ? 1 << 17 : 0) | (k.ctrl ? 1 << 18 : 0) |
         (k.shift ? 1 << 19 : 0) | (k.alt ? 1 << 20 : 0);
});

EM_JS(void, korva_page_show_screen, (const std::uint8_t* rgb),
      { Module.page.showScreen(HEAPU8.subarray(rgb, rgb + 320 * 200 * 3)); });

EM_JS(void, korva_page_speaker_events, (const double* events, std::size_t count),
      { Module.page.speakerEvents(HEAPF64.slice(events >> 3, (events >> 3) + count)); });

EM_JS(void, korva_page_rest_sound, (double from_ms, double until_ms), { Module.page.restSound(from_ms, until_ms); });

EM_JS(void, korva_page_trace_text, (const char* text, std::size_t size),
      { Module.page.traceText(HEAPU8.subarray(text, text + size)); });

EM_JS(void, korva_page_output_text, (const char* text, std::size_t size),
      { Module.page.outputText(HEAPU8.subarray(text, text + size)); });

EM_JS(void, korva_page_drawn_text, (const char* text, std::size_t size),
      { Module.page.drawnText(HEAPU8.subarray(text, text + size)); });

namespace korva::page {

double clock_ms() { return korva_page_clock_ms(); }

void clock_started(double ms) { korva_page_clock_started(ms); }

void sleep(double ms) { korva_page_sleep(ms); }

void rest_sound(double from_ms, double until_ms) { korva_page_rest_sound(from_ms, until_ms); }

void key_usages(const char* text, std::size_t size) { korva_page_key_usages(text, size); }

std::optional<KeyEvent> take_key() {
  const int packed = korva_page_take_key();
  if (packed < 0) return std::nullopt;
  KeyEvent k;
  k.usage = static_cast<std::uint16_t>(packed & 0xFFFF);
  k.pressed = (packed & (1 << 16)) != 0;
  k.repeat = (packed & (1 << 17)) != 0;
  k.ctrl = (packed & (1 << 18)) != 0;
  k.shift = (packed & (1 << 19)) != 0;
  k.alt = (packed & (1 << 20)) != 0;
  return k;
}

void show_screen(const std::uint8_t* rgb) { korva_page_show_screen(rgb); }

void speaker_events(const double* events, std::size_t count) { korva_page_speaker_events(events, count); }

void trace_text(const char* text, std::size_t size) { korva_page_trace_text(text, size); }

void output_text(const char* text, std::size_t size) { korva_page_output_text(text, size); }

void drawn_text(const char* text, std::size_t size) { korva_page_drawn_text(text, size); }

}  // namespace korva::page
