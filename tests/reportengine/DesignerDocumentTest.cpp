/*
 * Exercises the editing operations of TfrxDesignerDocument on a small template and checks that its
 * undo stack can take each of them back. The fixture saves the loaded template as text, the tests
 * edit it through the document, and most finish by undoing everything and comparing the saved text
 * again. Components are looked up by name after each change instead of being held across an undo.
 * The last test works on the sample templates and compares an edit made through the document with
 * the same change made directly.
 */
#include "reportengine/DesignerDocument.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempDir.h"

namespace hypnova {
namespace {

const char* const kTemplate = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="1" Vendor.Extra="kept">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10">
    <!-- a comment the designer must keep -->
    <TfrxMasterData Name="Band1" Left="0" Top="0" Width="718.1" Height="100" RowCount="1">
      <TfrxMemoView Name="Memo1" Left="0" Top="0" Width="200" Height="18" Text="TST: [SecToHHMM(&lt;PSGHyp_TST&gt;)]"/>
      <TfrxMemoView Name="Memo2" Left="0" Top="20" Width="200" Height="18" Text="AHI [PSGResp_AHItst]" Unknown.Attr="1"/>
      <TfrxLineView Name="Line1" Left="0" Top="40" Width="200" Height="0"/>
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>
)";

class DesignerDocumentTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_THROW(FTemplate.LoadFromString(kTemplate));
        // The reference is the template as saved after loading, not kTemplate itself, so
        // differences in layout between the literal and the saved form do not matter.
        FOriginal = FTemplate.SaveToString();
    }
    TfrxComponent& Named(const std::string& AName) {
        TfrxComponent* component = FTemplate.Root().Find(AName);
        // Throws because an ASSERT macro cannot be used in a function that returns a value; the
        // exception fails the test before a null pointer is dereferenced.
        if (component == nullptr)
            throw std::runtime_error("no component " + AName);
        return *component;
    }
    // Undoes every step: the template must be what was loaded.
    void ExpectUndoneToOriginal() {
        // Compares the whole text, so an edit that changed the template without leaving an undo
        // step shows up here as well.
        while (FDocument.UndoStack().canUndo())
            FDocument.UndoStack().undo();
        EXPECT_EQ(FTemplate.SaveToString(), FOriginal);
    }

    TfrxTemplate FTemplate;
    // Bound to the template while that is still empty. It must be declared after FTemplate, since
    // members are built in order of declaration.
    TfrxDesignerDocument FDocument{FTemplate};
    std::string FOriginal;
};

TEST_F(DesignerDocumentTest, InsertMoveResizeUndoRedo) {
    TfrxComponent& memo = FDocument.InsertObject(Named("Band1"), "TfrxMemoView", QRectF(10, 50, 120, 18),
                                                 "Sleep efficiency: [PSGHyp_SE]");
    EXPECT_EQ(memo.Name(), "Memo3");
    EXPECT_EQ(memo.Get("Text"), "Sleep efficiency: [PSGHyp_SE]");
    // Three arrow-key steps are one undo step; a resize is another.
    for (int i = 0; i < 3; ++i)
        FDocument.MoveBy({&Named("Memo3")}, 1, 0, 1);
    FDocument.ResizeBy({&Named("Memo3")}, 30, 2);
    // Left is 10 + 3 x 1 = 13 and Width 120 + 30 = 150. The insertion, the merged move and the
    // resize make the three steps.
    EXPECT_EQ(Named("Memo3").Get("Left"), "13");
    EXPECT_EQ(Named("Memo3").Get("Width"), "150");
    EXPECT_EQ(FDocument.UndoStack().count(), 3);
    FDocument.UndoStack().undo();
    FDocument.UndoStack().undo();
    EXPECT_EQ(Named("Memo3").Get("Left"), "10");
    FDocument.UndoStack().redo();
    EXPECT_EQ(Named("Memo3").Get("Left"), "13");
    // Attribute edits keep the attributes' order and remove what has no value.
    FDocument.SetAttributes({&Named("Memo2")}, {{"Font.Size", "12"}, {"Unknown.Attr", std::nullopt}},
                            QStringLiteral("Font"));
    EXPECT_FALSE(Named("Memo2").Has("Unknown.Attr"));
    // Font.Size is new on Memo2 and goes to the end. Unknown.Attr was the last attribute, and undo
    // has to put it back in that place or the saved text differs.
    EXPECT_EQ(Named("Memo2").Attributes().back().first, "Font.Size");
    ExpectUndoneToOriginal();
    EXPECT_EQ(FTemplate.Root().Find("Memo3"), nullptr);
}

TEST_F(DesignerDocumentTest, CopyPasteBetweenDocumentsWithFreeNames) {
    const std::string clipboard = FDocument.Copy({&Named("Memo1"), &Named("Line1")});
    // Into the same band: the names are taken, so the copies get the first free ones.
    const std::vector<TfrxComponent*> pasted = FDocument.Paste(clipboard, Named("Memo2"));
    ASSERT_EQ(pasted.size(), 2u);
    EXPECT_EQ(pasted[0]->Name(), "Memo3");
    EXPECT_EQ(pasted[1]->Name(), "Line2");
    EXPECT_EQ(pasted[0]->Get("Text"), Named("Memo1").Get("Text"));
    // The paste target was Memo2, an object, so the copies go into the band that holds it.
    EXPECT_EQ(pasted[0]->Parent(), &Named("Band1"));
    // Into another designer's template: the names are free there and stay.
    TfrxTemplate other;
    TfrxDesignerDocument otherDocument(other);
    TfrxComponent& page = other.AddReportPage("Page1");
    TfrxComponent& band = otherDocument.InsertBand(page, "TfrxReportTitle", 0, 60);
    EXPECT_EQ(band.Name(), "ReportTitle1");
    // No width was passed: the band gets that of 190 mm at 96 units per inch, 190 / 25.4 x 96 =
    // 718.1.
    EXPECT_EQ(band.Get("Width"), "718.1");
    const std::vector<TfrxComponent*> there = otherDocument.Paste(clipboard, band);
    ASSERT_EQ(there.size(), 2u);
    EXPECT_EQ(there[0]->Name(), "Memo1");
    // A band pastes onto the page with its objects renamed where needed; text that is no template pastes
    // nothing.
    const std::vector<TfrxComponent*> bands =
        FDocument.Paste(FDocument.Copy({&Named("Band1")}), Named("Memo1"));
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0]->Parent(), &Named("Page1"));
    EXPECT_EQ(bands[0]->Name(), "Band2"); // the name's own prefix, the first free number
    // Memo1 and Memo2 come from the template and Memo3 from the first paste, so the copy of Memo1
    // becomes Memo4.
    EXPECT_EQ(bands[0]->Elements().front()->Name(), "Memo4");
    EXPECT_TRUE(FDocument.Paste("not a template", Named("Band1")).empty());
    ExpectUndoneToOriginal();
}

TEST_F(DesignerDocumentTest, DeleteOrderGroupsAndPages) {
    // The selection overlaps: the band is listed along with two of its own objects. All of it must
    // be one step, because a single undo has to restore the original.
    FDocument.Delete({&Named("Line1"), &Named("Memo1"), &Named("Band1"), &Named("Page1")});
    EXPECT_EQ(FTemplate.Root().Find("Band1"), nullptr);
    ASSERT_NE(FTemplate.Root().Find("Page1"), nullptr) << "pages go only by Delete Page";
    FDocument.UndoStack().undo();
    EXPECT_EQ(FTemplate.SaveToString(), FOriginal);

    FDocument.BringToFront({&Named("Memo1")});
    std::vector<TfrxComponent*> objects = Named("Band1").Elements();
    EXPECT_EQ(objects.back()->Name(), "Memo1");
    // Line1 is named first, yet Memo2 stays ahead of it: the objects keep their order in the band,
    // not that of the arguments.
    FDocument.SendToBack({&Named("Line1"), &Named("Memo2")});
    objects = Named("Band1").Elements();
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]->Name(), "Memo2");
    EXPECT_EQ(objects[1]->Name(), "Line1");

    FDocument.Group({&Named("Memo1"), &Named("Memo2")});
    EXPECT_EQ(Named("Memo1").Get("GroupIndex"), "1");
    EXPECT_EQ(Named("Memo2").Get("GroupIndex"), "1");
    FDocument.Group({&Named("Line1")});
    EXPECT_EQ(Named("Line1").Get("GroupIndex"), "2");
    FDocument.Ungroup({&Named("Memo1")});
    EXPECT_FALSE(Named("Memo1").Has("GroupIndex"));

    // The only report page stays; a second one can go.
    FDocument.DeletePage(Named("Page1"));
    EXPECT_EQ(FTemplate.ReportPages().size(), 1u);
    TfrxComponent& page = FDocument.NewPage();
    EXPECT_EQ(page.Name(), "Page2");
    EXPECT_EQ(page.Get("PaperSize"), "9");
    FDocument.DeletePage(Named("Page1"));
    ASSERT_EQ(FTemplate.ReportPages().size(), 1u);
    EXPECT_EQ(FTemplate.ReportPages()[0]->Name(), "Page2");
    ExpectUndoneToOriginal();
}

TEST_F(DesignerDocumentTest, FindAndReplaceInMemoTexts) {
    std::vector<TfrxComponent*> found = FDocument.FindText(QStringLiteral("ahi"), false);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->Name(), "Memo2");
    EXPECT_TRUE(FDocument.FindText(QStringLiteral("ahi"), true).empty());
    // An empty search text finds nothing, rather than matching every memo.
    EXPECT_TRUE(FDocument.FindText(QString(), false).empty());
    EXPECT_EQ(FDocument.ReplaceText(QStringLiteral("PSG"), QStringLiteral("Night"), true), 2);
    // Get returns the text with its XML entities resolved, so the template's &lt; reads as < here.
    EXPECT_EQ(Named("Memo1").Get("Text"), "TST: [SecToHHMM(<NightHyp_TST>)]");
    EXPECT_EQ(Named("Memo2").Get("Text"), "AHI [NightResp_AHItst]");
    EXPECT_EQ(FDocument.UndoStack().count(), 1);
    ExpectUndoneToOriginal();
}

// Every sample template and an edit of one memo: the rest of the template is as it was.
TEST(DesignerRoundTripTest, SamplesSaveAsLoadedAndAnEditChangesOnlyItsMemo) {
    int32_t templates = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(HYPNOVA_SOURCE_DIR) + "/samples")) {
        if (entry.path().extension() != ".fr3")
            continue;
        ++templates;
        TfrxTemplate loaded;
        ASSERT_NO_THROW(loaded.LoadFromFile(entry.path().string())) << entry.path();
        const std::string saved = loaded.SaveToString();
        TfrxTemplate again;
        ASSERT_NO_THROW(again.LoadFromString(saved));
        // Saving must be stable: loading the saved text and saving it again gives the same text.
        EXPECT_EQ(again.SaveToString(), saved) << entry.path();

        TfrxDesignerDocument document(loaded);
        TfrxComponent* memo = nullptr;
        for (TfrxComponent* page : loaded.ReportPages())
            for (TfrxComponent* band : page->Elements())
                for (TfrxComponent* object : band->Elements())
                    if (memo == nullptr && object->ClassName() == "TfrxMemoView")
                        memo = object;
        ASSERT_NE(memo, nullptr);
        // The path identifies the memo by its place, so the same memo can be found in the second,
        // separately loaded template, where this pointer means nothing.
        const TfrxPath path = TfrxDesignerDocument::PathOf(*memo);
        document.SetAttributes({memo}, {{"Text", "Edited"}}, QStringLiteral("Text"));
        TfrxTemplate before;
        ASSERT_NO_THROW(before.LoadFromString(saved));
        TfrxDesignerDocument original(before);
        original.At(path)->Set("Text", "Edited");
        EXPECT_EQ(loaded.SaveToString(), before.SaveToString()) << entry.path();
    }
    // Keeps the test from passing when the folder holds no templates and the loop checks nothing.
    EXPECT_GE(templates, 2);
}

} // namespace
} // namespace hypnova
