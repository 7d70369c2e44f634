#pragma once
// The token simulation of test benches: a flat file of 16 token pages of
// 4 bytes, page p at byte 4p, named by the tool.
class ITpTool;
struct TpgContext;

class TokenSimulationFile {
public:
    explicit TokenSimulationFile(ITpTool* tool) : m_pTool(tool) {}

    // Writes write-image page `page` when `write`, then reads every page whose
    // read is still asked for into the read image.
    [[nodiscard]] bool ReadOrWrite(TpgContext& context, unsigned page, bool write) const;

private:
    ITpTool* m_pTool;
};
