#pragma once

namespace devcloud {

// A part of a domain's data that goes into its saved snapshot: it notes a change until the next snapshot.
class SnapshotPart {
public:
    bool changed() const { return mChanged; }
    void markChanged() { mChanged = true; }
    void markSaved() { mChanged = false; }

private:
    bool mChanged = false;
};

} // namespace devcloud
