// The object that GoogleTest's precompiled header is built with; the test programs include the header.
