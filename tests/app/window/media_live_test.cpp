// Packed media, autoplay and the microphone in the real window.
#include <gtest/gtest.h>

#include <string>

#include "app/window/fake_window_suite.h"
#include "support/pulse_test_server.h"

namespace {

// Plays packed video and audio in a real web view and feeds a microphone tone to its page. The
// fixture tests share one static window_ and run script in it with eval, which hands results back
// as JSON text, so a string arrives with its quotes and expectations are compared as text.
// Playback goes on after a script has answered, so the script leaves its findings on the page's
// window object and spinGtkUntil polls them. The microphone and permission tests each build a
// LiveWindow of their own.
class Media : public zptest::FakeWindowSuite {};

TEST_F(Media, PackedVideoFromTheMarkupPlaysThroughABlobAndKeepsItsPath) {
  ASSERT_TRUE(zptest::spinGtkUntil([] {
    return window_->eval("const v = document.getElementById('clip'); return !v.paused && v.currentTime > 0.2;") ==
           "true";
  }))
      << window_->eval(
             "const v = document.getElementById('clip'); return [v.readyState, v.error && v.error.code, "
             "v.currentSrc];");
  // The blob shows up in currentSrc alone: src must still read as the packed path, since page code
  // may compare or store it.
  EXPECT_EQ(window_->eval(R"(
    const v = document.getElementById('clip');
    return [v.src, v.currentSrc.startsWith('blob:'), v.videoWidth, v.videoHeight];)"),
            R"(["zp://localhost/media/clip.mp4",true,160,90])");
}

TEST_F(Media, PackedAudioPlaysFromMarkupPropertyAndConstructorWithoutAGesture) {
  // The script answers before anything has played; the listeners fill played later. A refusal or
  // an error is noted under the same name as a success, so a failing element ends the wait below
  // too and its reason shows in the comparison.
  ASSERT_EQ(window_->eval(R"(
    window.played = {};
    const watch = (name, el) => {
      el.addEventListener('timeupdate', () => { if (el.currentTime > 0.1) played[name] = el.src; });
      el.addEventListener('error', () => { played[name] = 'error'; });
      el.play().catch((e) => { played[name] = 'refused: ' + e.name; });
    };
    watch('markup', document.getElementById('tone'));
    const byProperty = document.createElement('audio');
    byProperty.src = '/media/tone.mp3';
    watch('property', byProperty);
    watch('constructor', new Audio('media/tone.wav'));
    return true;)"),
            "true");
  // Counts names, not events: repeated timeupdate events overwrite the same key, so 3 means that
  // each of the three elements has reported.
  ASSERT_TRUE(zptest::spinGtkUntil([] { return window_->eval("return Object.keys(played).length;") == "3"; }))
      << window_->eval("return played;");
  EXPECT_EQ(window_->eval("return [played.markup, played.property, played.constructor];"),
            R"(["zp://localhost/media/tone.wav","zp://localhost/media/tone.mp3","zp://localhost/media/tone.wav"])");
}

TEST_F(Media, AMissingMediaFileFailsUnderItsOwnPath) {
  ASSERT_EQ(window_->eval(R"(
    window.failed = null;
    // Held by the window: an element nobody holds may be collected before its error arrives.
    window.missing = new Audio();
    missing.addEventListener('error', (e) => { failed = e.target.src; });
    missing.src = '/media/missing.wav';
    return true;)"),
            "true");
  // The media player's set-up alone can take many seconds on a loaded machine.
  ASSERT_TRUE(zptest::spinGtkUntil([] { return window_->eval("return failed;") != "null"; }, 90000))
      << window_->eval("return [missing.networkState, missing.readyState, missing.error && missing.error.code];");
  // Code 4 is MEDIA_ERR_SRC_NOT_SUPPORTED, which a media element reports when its source cannot be
  // loaded or used.
  EXPECT_EQ(window_->eval("return [failed, missing.error.code];"),
            "[\"zp://localhost/media/missing.wav\",4]");
}

TEST_F(Media, AnAudioContextMadeWithoutAGestureRunsAndDecodesPackedSound) {
  // The duration is rounded to tenths, as decoding may add or drop a few samples: 0.96 s and 1.04
  // s both give 1.
  EXPECT_EQ(window_->eval(R"(
    window.context = new AudioContext();
    const bytes = await (await fetch('/media/tone.wav')).arrayBuffer();
    const buffer = await context.decodeAudioData(bytes);
    return [buffer.numberOfChannels, Math.round(buffer.duration * 10) / 10];)"),
            "[1,1]");
  // A context held back for want of a gesture would stay suspended, so reaching running is the
  // proof; the change comes asynchronously and has to be polled.
  EXPECT_TRUE(zptest::spinGtkUntil([] { return window_->eval("return context.state;") == "\"running\""; }))
      << window_->eval("return context.state;");
}

TEST(Microphone, AToneOnThePrivateServerReachesThePageAnalyser) {
  ASSERT_FALSE(zptest::testServer().empty()) << "needs the private PulseAudio server";
  zptest::LiveWindow window(zptest::fakeCommands());
  zptest::Playback tone("zp_mic_feed", zptest::sineTone(440.0, 0.5, 60.0));
  ASSERT_TRUE(tone.started());
  // The peak only ever grows, so the poll below may look at any moment and still find a loud
  // stretch between two of its looks. A failed request returns its error text instead of the track
  // count, which puts the reason into the failed comparison.
  ASSERT_EQ(window.eval(R"(
    window.mic = {peak: 0, error: null};
    try {
      const stream = await navigator.mediaDevices.getUserMedia({audio: true});
      const context = new AudioContext();
      const analyser = context.createAnalyser();
      analyser.fftSize = 2048;
      context.createMediaStreamSource(stream).connect(analyser);
      const samples = new Float32Array(analyser.fftSize);
      setInterval(() => {
        analyser.getFloatTimeDomainData(samples);
        for (const s of samples) mic.peak = Math.max(mic.peak, Math.abs(s));
      }, 50);
      return stream.getAudioTracks().length;
    } catch (e) {
      mic.error = e.name + ': ' + e.message;
      return mic.error;
    })"),
            "1");
  EXPECT_TRUE(zptest::spinGtkUntil([&] { return window.eval("return mic.peak > 0.2;") == "true"; }, 60000))
      << window.eval("return mic;");
}

TEST(Permissions, CameraRequestsAreDeniedWhileTheMicrophoneIsAllowed) {
  zptest::LiveWindow window(zptest::fakeCommands());
  // Stand-in devices, so the camera request reaches the permission decision instead of failing for want of a camera.
  webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(window.shell().webView()), TRUE);
  EXPECT_EQ(window.eval(R"(
    try {
      await navigator.mediaDevices.getUserMedia({video: true});
      return 'granted';
    } catch (e) {
      return e.name;
    })"),
            "\"NotAllowedError\"");
  // Asked in the same window after the refusal: denying the camera must not carry over to requests
  // for sound alone.
  EXPECT_EQ(window.eval(R"(
    const stream = await navigator.mediaDevices.getUserMedia({audio: true});
    return stream.getAudioTracks().length;)"),
            "1");
}

}  // namespace
