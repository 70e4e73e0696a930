// The QIF 3.0 document: valid against the standard's schema (xmllint, from
// the copy in the source tree), and holding what was measured.

#include "measure/qif/qif_writer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QXmlStreamReader>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/measure/qif_validate.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace measure {
namespace {

// Builds a part from known hits, hands it to the QIF writer and judges the result in two ways:
// xmllint checks the document against the schema, and the texts of its elements are compared with
// figures worked out from the hits. Elements flattens the document into a map from element path to
// text, and All picks the texts of one path in document order. The hits are exact apart from one
// raised plane corner, so the expected sizes are round numbers. Further tests cover inches, an
// empty document, fresh identities, a damaged document and a path that cannot be written.
std::vector<Hit> Hits(const std::vector<Vector3>& centres, const Vector3& approach) {
    std::vector<Hit> hits;
    for (const Vector3& c : centres) hits.push_back({c, approach});
    return hits;
}

// One feature of every kind, named, fitted from exact hits.
std::vector<MeasuredFeature> Part() {
    std::vector<MeasuredFeature> part;
    // The default radius of 0 means no ball to compensate for, so the centres are themselves the
    // surface points.
    auto add = [&](const std::string& name, Kind kind, std::vector<Hit> hits, double r = 0.0) {
        // The fit has to come first: the next line moves the hits into the feature and leaves this
        // vector without them.
        const Fit fit = FitHits(kind, hits, r);
        part.push_back({name, std::move(hits), fit});
    };
    // The name holds characters that XML must escape, so it reads back whole only if the writer
    // escapes them. The one corner raised by 0.01 gives the plane a form error: the mean height is
    // 10.0025 and each corner lies 0.0025 off the fitted plane.
    add("top <plane> & \"datum\"", Kind::kPlane,
        Hits({{0, 0, 10}, {40, 0, 10}, {0, 30, 10}, {40, 30, 10.01}}, Vector3(0, 0, -1)), 1.0);
    std::vector<Hit> bore, boss, cone, ring;
    for (int i = 0; i < 8; ++i) {
        // Eight steps of 45 degrees, pi/4 in radians, make one full turn.
        const double a = i * 0.785398163, c = std::cos(a), s = std::sin(a);
        // Heights alternate between 2 and 8, so the cylinders and the cone get hits at two levels,
        // four on each; a single level would not settle an axis.
        const double z = i % 2 == 0 ? 2.0 : 8.0;
        // The ball moves outwards to the wall, as in a hole: centres at radius 5 with a ball of
        // radius 1 mean a surface diameter of 2 * (5 + 1) = 12.
        bore.push_back({Vector3(20 + 5 * c, 15 + 5 * s, z), Vector3(c, s, 0)});
        // The ball moves inwards, as against a shaft: centres at radius 8 mean a surface diameter
        // of 2 * (8 - 1) = 14.
        boss.push_back({Vector3(60 + 8 * c, 15 + 8 * s, z), Vector3(-c, -s, 0)});
        // The radius equals the height, so the wall leans 45 degrees from the axis and the full
        // angle is 90. A zero vector stands for a hit without an approach.
        cone.push_back({Vector3(20 + z * c, 50 + z * s, z), Vector3::Zero()});
        ring.push_back({Vector3(5 * c, 5 * s, 0), Vector3::Zero()});
    }
    add("bore", Kind::kCylinder, bore, 1.0);
    add("boss", Kind::kCylinder, boss, 1.0);
    add("cone", Kind::kCone, cone);
    add("ring", Kind::kCircle, ring);
    // Five points at distance 5 from the origin; four that do not share a plane would already fix
    // a sphere.
    add("ball", Kind::kSphere,
        Hits({{5, 0, 0}, {-5, 0, 0}, {0, 5, 0}, {0, -5, 0}, {0, 0, 5}}, Vector3::Zero()));
    add("edge", Kind::kLine, Hits({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}, Vector3::Zero()));
    add("corner", Kind::kPoint, Hits({{1, 2, 3}}, Vector3(0, 0, -1)));
    add("too few", Kind::kSphere, Hits({{1, 2, 3}}, Vector3::Zero()));  // no fit: left out
    return part;
}

// The text of every element on a path of names ("a/b/c"), in order.
std::multimap<std::string, std::string> Elements(const QByteArray& xml) {
    // A multimap keeps equal keys in the order they were inserted, which is what lets the tests
    // compare lists by position.
    std::multimap<std::string, std::string> found;
    QXmlStreamReader reader(xml);
    std::vector<std::string> path;
    QString text;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            path.push_back(reader.name().toString().toStdString());
            // Text is kept for the innermost element only. Whitespace before a child is dropped
            // here, and what follows the last child is trimmed away at the parent's end, so a
            // parent without text of its own yields an empty string.
            text.clear();
        } else if (reader.isCharacters()) {
            // Appended rather than assigned, because the reader may hand over one element's text
            // in several pieces.
            text += reader.text();
        } else if (reader.isEndElement()) {
            std::string joined;
            for (const std::string& part : path) joined += (joined.empty() ? "" : "/") + part;
            found.emplace(joined, text.trimmed().toStdString());
            path.pop_back();
            text.clear();
        }
    }
    // A parse error also ends the loop above, so without this check a cut-off document would pass
    // for a short one. EXPECT is used because ASSERT cannot return from a function with a result.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return found;
}

std::vector<std::string> All(const std::multimap<std::string, std::string>& elements,
                             const std::string& path) {
    std::vector<std::string> values;
    // A path that does not occur gives an empty range, hence an empty list rather than an error.
    const auto [from, to] = elements.equal_range(path);
    for (auto it = from; it != to; ++it) values.push_back(it->second);
    return values;
}

TEST(QifWriter, APartOfEveryKindValidatesAndHoldsWhatWasMeasured) {
    kovra_test::TempFolder folder("qif");
    const std::string file = folder.File("part.qif").string();
    const std::vector<MeasuredFeature> part = Part();
    qif::DocumentInfo info;
    info.application = QStringLiteral("qmxhost");
    // Identity and time are set by hand so that they can be compared below.
    info.uuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    info.timeCreated = QStringLiteral("2027-01-01T12:00:00Z");
    QString error;
    ASSERT_TRUE(qif::WriteFile(QString::fromStdString(file), part, info, error))
        << error.toStdString();
    EXPECT_EQ(kovra_test::ValidateQif(file), "");

    QFile in(QString::fromStdString(file));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const auto e = Elements(in.readAll());
    const std::string doc = "QIFDocument/";
    EXPECT_EQ(All(e, doc + "QPId"),
              std::vector<std::string>{"0f8fad5b-d9cb-469f-a165-70867728950e"});
    EXPECT_EQ(All(e, doc + "Version/TimeCreated"),
              std::vector<std::string>{"2027-01-01T12:00:00Z"});
    EXPECT_EQ(All(e, doc + "Header/Application/Name"), std::vector<std::string>{"qmxhost"});
    EXPECT_EQ(All(e, doc + "FileUnits/PrimaryUnits/LinearUnit/UnitName"),
              std::vector<std::string>{"mm"});
    const std::string measured = doc + "Results/MeasurementResultsSet/MeasurementResults/";
    const std::string features = measured + "MeasuredFeatures/";
    // One measurement a fitted feature, in order, under the item's name.
    EXPECT_EQ(All(e, features + "PlaneFeatureMeasurement/FeatureName"),
              std::vector<std::string>{"top <plane> & \"datum\""});
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(All(e, features + "CylinderFeatureMeasurement/FeatureName"),
              (std::vector<std::string>{"bore", "boss"}));
    // The part has two spheres, but the one without a fit must be missing from the items as well
    // as from the measurements.
    for (const char* kind : {"Cone", "Circle", "Sphere", "Line", "Point"}) {
        EXPECT_EQ(All(e, features + kind + "FeatureMeasurement/FeatureName").size(), 1u) << kind;
        EXPECT_EQ(All(e, doc + "Features/FeatureItems/" + kind + "FeatureItem/FeatureName").size(),
                  1u)
            << kind;
    }
    EXPECT_EQ(All(e, features + "SphereFeatureMeasurement/FeatureName"),
              std::vector<std::string>{"ball"});  // "too few" has no fit
    EXPECT_EQ(All(e, features + "CylinderFeatureMeasurement/SubstituteFeatureAlgorithm/"
                                "SubstituteFeatureAlgorithmEnum"),
              (std::vector<std::string>{"LEASTSQUARES", "LEASTSQUARES"}));
    // The surface's sizes: the bore gains the ball, the boss loses it.
    EXPECT_EQ(All(e, features + "CylinderFeatureMeasurement/Diameter"),
              (std::vector<std::string>{"12", "14"}));
    // What sets the two cylinders apart is the approach: outwards for the bore, inwards for the
    // boss.
    EXPECT_EQ(
        All(e, doc + "Features/FeatureDefinitions/CylinderFeatureDefinition/InternalExternal"),
        (std::vector<std::string>{"INTERNAL", "EXTERNAL"}));
    EXPECT_EQ(All(e, features + "ConeFeatureMeasurement/FullAngle"),
              std::vector<std::string>{"90"});
    EXPECT_EQ(All(e, features + "CircleFeatureMeasurement/Diameter"),
              std::vector<std::string>{"10"});
    const std::vector<std::string> form = All(e, features + "PlaneFeatureMeasurement/Form");
    ASSERT_EQ(form.size(), 1u);
    // Two zeros would agree here too, so the next line makes sure that the form error is a real
    // one.
    EXPECT_NEAR(std::stod(form[0]), part[0].fit.form, 1e-9);
    EXPECT_GT(part[0].fit.form, 0.001);
    // The plane lies 1 mm under the centres, which touched it from above.
    const std::vector<std::string> location = All(e, features + "PlaneFeatureMeasurement/Location");
    ASSERT_EQ(location.size(), 1u);
    std::istringstream xyz(location[0]);
    double x = 0, y = 0, z = 0;
    xyz >> x >> y >> z;
    // The comparison is exact, so the written digits must read back to the very same doubles.
    EXPECT_EQ(Vector3(x, y, z), part[0].fit.location);
    // The mean height 10.0025 less the ball's radius of 1.
    EXPECT_NEAR(z, 9.0025, 1e-3);

    // The hits: centres, and the surface normals against the approaches where
    // every hit had one.
    const std::string sets = measured + "MeasuredPointSets/MeasuredPointSet/";
    const std::vector<std::string> points = All(e, sets + "Points");
    // One set for each fitted feature. The unfitted sphere has the same coordinates as the corner,
    // so it is this count that shows it was left out.
    ASSERT_EQ(points.size(), 8u);
    EXPECT_EQ(points[7], "1 2 3");
    const std::vector<std::string> normals = All(e, sets + "Normals");
    EXPECT_EQ(normals.size(), 4u);  // plane, bore, boss, point
    // The corner's approach (0, 0, -1) reversed; the zeros must not come out as "-0".
    EXPECT_EQ(normals.back(), "0 0 1");
    EXPECT_EQ(All(e, sets + "ProbeRadius")[1], "1");
}

TEST(QifWriter, InchesAndAnEmptyDocumentValidateAndTheSchemaCatchesAFault) {
    kovra_test::TempFolder folder("qif");
    qif::DocumentInfo info;
    info.application = QStringLiteral("kovra-fit");
    info.units = Units::kInch;
    QString error;
    const std::string empty = folder.File("empty.qif").string();
    ASSERT_TRUE(qif::WriteFile(QString::fromStdString(empty), {}, info, error));
    EXPECT_EQ(kovra_test::ValidateQif(empty), "");

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const std::vector<MeasuredFeature> part = Part();
    ASSERT_TRUE(qif::WriteDocument(buffer, part, info, error));
    const auto e = Elements(buffer.data());
    EXPECT_EQ(All(e, "QIFDocument/FileUnits/PrimaryUnits/LinearUnit/UnitName"),
              std::vector<std::string>{"inch"});
    // Two documents get two identities.
    QBuffer again;
    again.open(QIODevice::WriteOnly);
    ASSERT_TRUE(qif::WriteDocument(again, part, info, error));
    // No uuid was set in info, so the writer has to make a new one for each document.
    EXPECT_NE(All(Elements(again.data()), "QIFDocument/QPId"), All(e, "QIFDocument/QPId"));

    // The check is no formality: a document without its inspection status
    // (which the schema requires) fails it.
    QByteArray broken = buffer.data();
    const qsizetype from = broken.indexOf("<InspectionStatus>");
    // 19 is the length of the closing tag, so the cut takes in the whole element.
    const qsizetype to = broken.indexOf("</InspectionStatus>") + 19;
    // indexOf gives -1 when the tag is absent; the cut would then not remove what this check is
    // about.
    ASSERT_GT(from, 0);
    broken.remove(from, to - from);
    const std::string file = folder.Write("broken.qif", broken.toStdString());
    // A missing xmllint would also give a message here; the empty answer for the empty document
    // above is what shows that it ran.
    EXPECT_NE(kovra_test::ValidateQif(file), "");
}

TEST(QifWriter, AFileThatCannotBeWrittenIsReported) {
    kovra_test::TempFolder folder("qif");
    qif::DocumentInfo info;
    info.application = QStringLiteral("kovra-fit");
    QString error;
    // The folders "no/such" do not exist, and the writer is expected to fail rather than create
    // them.
    EXPECT_FALSE(qif::WriteFile(QString::fromStdString(folder.File("no/such/part.qif").string()),
                                Part(), info, error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace measure
