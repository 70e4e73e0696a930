// The QIF 3.0 results document.

#include "measure/qif/qif_writer.h"

#include <QDateTime>
#include <QSaveFile>
#include <QUuid>
#include <QXmlStreamWriter>

#include <charconv>
#include <numbers>
#include <string>
#include <vector>

namespace measure::qif {
namespace {

// An xs:double: the shortest text that reads back as the same double.
QString Double(double value) {
    // Both zeros compare equal to 0.0, so this catches the negative zero that negating a zero
    // component gives, as PointSet does with approach directions.
    if (value == 0.0) return QStringLiteral("0");  // and not "-0"
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // The shortest form of a double has at most 17 significant digits plus sign, point and
    // exponent, so 64 characters suffice and this branch is only a guard.
    if (error != std::errc()) return QStringLiteral("0");
    return QString::fromLatin1(buffer, static_cast<int>(end - buffer));
}

// An xs:decimal (no exponent; validators bound its digits): 9 decimals, a
// picometre on a millimetre, trailing zeros dropped.
QString Decimal(double value) {
    // With a sign, the point and 9 decimals the longest text is 320 characters, so 400 leaves
    // room.
    char buffer[400];  // the largest double has 309 digits before the point
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 9);
    if (error != std::errc()) return QStringLiteral("0");
    // The fixed format with 9 decimals always puts a point in a finite number, and that point
    // stops the loop below before it reaches the integer digits: 100 becomes "100.000000000", then
    // "100.", then "100", and 12.5 becomes "12.5".
    std::string text(buffer, end);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    // A tiny negative value rounds to a signed zero: -1e-10 gives "-0.000000000", which the
    // trimming cuts to "-0".
    if (text == "-0") text = "0";
    return QString::fromStdString(text);
}

// Three numbers separated by single spaces, in the order x, y, z. PointSet joins such triples with
// the same separator, so a list of points is one flat run of numbers, three to a point.
QString Triple(const Vector3& v) {
    return Double(v.x()) + u' ' + Double(v.y()) + u' ' + Double(v.z());
}

// The schema's name of a kind: "Point", "Line", ..., as in PointFeatureItem.
QString KindWord(Kind kind) {
    // A string_view need not end in a null character, so the length is passed along with the
    // pointer.
    QString word =
        QString::fromLatin1(KindName(kind).data(), static_cast<int>(KindName(kind).size()));
    // Indexing the first character needs a non-empty name, which holds for the seven kinds.
    // "cylinder" becomes "Cylinder", and the callers append the rest, as in
    // "CylinderFeatureNominal".
    word[0] = word[0].toUpper();
    return word;
}

// The document ids of the five elements written for one feature. They form a chain of references:
// the nominal names the definition, the item names the nominal, and the measurement names both the
// item and the point set.
struct Ids {
    int definition = 0, nominal = 0, item = 0, measurement = 0, points = 0;
};

// Streams one document from front to back. The constructor settles which features are written and
// gives out the ids, so Write can refer to elements that come later in the text; call Write once,
// then ask Failed.
class Writer {
public:
    // Keeps references to the device and the info and pointers to the features instead of copies,
    // so all of them must outlive the writer.
    Writer(QIODevice& device, std::span<const MeasuredFeature> features, const DocumentInfo& info)
        : xml_(&device), info_(info) {
        for (const MeasuredFeature& f : features) {
            // Features whose fit failed are dropped before ids are given out, so they leave no
            // gaps and the counts written later agree with the lists.
            if (f.fit.ok()) features_.push_back(&f);
        }
        // Ids in the order they appear, so that idMax is known first.
        int next = 0;
        // From here on ids_[i] belongs to features_[i]; the other methods index both with the same
        // i.
        ids_.resize(features_.size());
        for (Ids& ids : ids_) ids.definition = ++next;
        for (Ids& ids : ids_) ids.nominal = ++next;
        for (Ids& ids : ids_) ids.item = ++next;
        // One id goes to the MeasurementResults element, between the items and the measurements.
        // Two features thus get definitions 1 and 2, nominals 3 and 4, items 5 and 6, results 7,
        // measurements 8 and 9, point sets 10 and 11, and idMax 11. Without features the results
        // get 1, which is then also idMax.
        resultsId_ = ++next;
        for (Ids& ids : ids_) ids.measurement = ++next;
        for (Ids& ids : ids_) ids.points = ++next;
        idMax_ = next;
    }

    // The calls follow the order of elements that the schema prescribes, so moving one can make
    // the document invalid. Each start element needs its matching end, here and in the helpers.
    void Write() {
        xml_.setAutoFormatting(true);
        xml_.setAutoFormattingIndent(1);
        xml_.writeStartDocument();
        xml_.writeStartElement(QStringLiteral("QIFDocument"));
        // Called after the start element, this declares the namespace on the root, and the
        // unprefixed elements inside inherit it.
        xml_.writeDefaultNamespace(QStringLiteral("http://qifstandards.org/xsd/qif3"));
        xml_.writeAttribute(QStringLiteral("versionQIF"), QStringLiteral("3.0.0"));
        // Attributes can be added only until the element gets its first content, so idMax has to
        // be known before anything below is written.
        xml_.writeAttribute(QStringLiteral("idMax"), QString::number(idMax_));
        const QString uuid =
            info_.uuid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : info_.uuid;
        xml_.writeTextElement(QStringLiteral("QPId"), uuid);
        xml_.writeStartElement(QStringLiteral("Version"));
        // The ISO format of a UTC time ends in "Z", which gives the generated text the zone that a
        // supplied one is expected to carry.
        xml_.writeTextElement(QStringLiteral("TimeCreated"),
                              info_.timeCreated.isEmpty()
                                  ? QDateTime::currentDateTimeUtc().toString(Qt::ISODate)
                                  : info_.timeCreated);
        xml_.writeEndElement();
        xml_.writeStartElement(QStringLiteral("Header"));
        xml_.writeStartElement(QStringLiteral("Application"));
        xml_.writeTextElement(QStringLiteral("Name"), info_.application);
        if (!info_.organization.isEmpty()) {
            xml_.writeTextElement(QStringLiteral("Organization"), info_.organization);
        }
        xml_.writeEndElement();
        xml_.writeEndElement();
        Units();
        // With no fitted feature the whole Features element is left out, but Results is still
        // written and uses the one id there is.
        if (!features_.empty()) Features();
        Results();
        xml_.writeEndElement();
        xml_.writeEndDocument();
    }

    // The stream writer never resets its error state, so one check after Write covers the whole
    // document.
    bool Failed() const { return xml_.hasError(); }

private:
    // The factor converts a value in the named unit to the SI unit by multiplication: 2 inches
    // times 0.0254 are 0.0508 metres. Decimal keeps 9 decimals, so the degree's factor is written
    // as 0.017453293.
    void Unit(const QString& element, const QString& si, const QString& name, double factor) {
        xml_.writeStartElement(element);
        xml_.writeTextElement(QStringLiteral("SIUnitName"), si);
        xml_.writeTextElement(QStringLiteral("UnitName"), name);
        xml_.writeStartElement(QStringLiteral("UnitConversion"));
        xml_.writeTextElement(QStringLiteral("Factor"), Decimal(factor));
        xml_.writeEndElement();
        xml_.writeEndElement();
    }

    void Units() {
        xml_.writeStartElement(QStringLiteral("FileUnits"));
        xml_.writeStartElement(QStringLiteral("PrimaryUnits"));
        // Angles (a cone's) in degrees, as everywhere in the library.
        Unit(QStringLiteral("AngularUnit"), QStringLiteral("radian"), QStringLiteral("degree"),
             std::numbers::pi / 180.0);
        // This only declares the unit of the numbers; no length is converted anywhere in the
        // writer. The qualified name is needed because the method Units hides the enum inside the
        // class.
        if (info_.units == measure::Units::kInch) {
            Unit(QStringLiteral("LinearUnit"), QStringLiteral("meter"), QStringLiteral("inch"),
                 0.0254);
        } else {
            Unit(QStringLiteral("LinearUnit"), QStringLiteral("meter"), QStringLiteral("mm"),
                 0.001);
        }
        xml_.writeEndElement();
        xml_.writeEndElement();
    }

    // Id and Count write attributes, so they must come straight after the start element, before
    // any text or child.
    void Id(int id) { xml_.writeAttribute(QStringLiteral("id"), QString::number(id)); }
    void Count(std::size_t n) { xml_.writeAttribute(QStringLiteral("n"), QString::number(n)); }
    void Text(const QString& element, const QString& text) { xml_.writeTextElement(element, text); }

    // The method shares its name with the enum, but a name before "::" is looked up among types
    // and namespaces only, so the case labels still mean the enum. A fit made without a probe
    // radius has no side and ends at the last return.
    static QString Side(const Fit& fit) {
        switch (fit.side) {
            case Side::kShaft:
                return QStringLiteral("EXTERNAL");
            case Side::kHole:
                return QStringLiteral("INTERNAL");
            case Side::kNone:
                break;
        }
        return QStringLiteral("NOT_APPLICABLE");
    }

    // The geometry elements of a nominal (plain) or a measurement (which
    // adds Form where the kind has one).
    void Geometry(const Fit& fit, bool measured) {
        const QString location = Triple(fit.location), direction = Triple(fit.direction);
        auto axis = [&] {
            xml_.writeStartElement(QStringLiteral("Axis"));
            Text(QStringLiteral("AxisPoint"), location);
            Text(QStringLiteral("Direction"), direction);
            xml_.writeEndElement();
        };
        switch (fit.kind) {
            case Kind::kPoint:
                Text(QStringLiteral("Location"), location);
                return;  // a point has no form
            case Kind::kLine:
                Text(QStringLiteral("Location"), location);
                Text(QStringLiteral("Direction"), direction);
                break;
            case Kind::kPlane:
                Text(QStringLiteral("Location"), location);
                Text(QStringLiteral("Normal"), direction);
                break;
            case Kind::kCircle:
                Text(QStringLiteral("Location"), location);
                Text(QStringLiteral("Normal"), direction);
                if (measured) Text(QStringLiteral("Diameter"), Decimal(fit.diameter));
                break;
            case Kind::kSphere:
                Text(QStringLiteral("Location"), location);
                if (measured) Text(QStringLiteral("Diameter"), Decimal(fit.diameter));
                break;
            case Kind::kCylinder:
                axis();
                if (measured) Text(QStringLiteral("Diameter"), Decimal(fit.diameter));
                break;
            case Kind::kCone:
                // The axis point is the apex, where the diameter is zero.
                axis();
                if (measured) Text(QStringLiteral("FullAngle"), Decimal(fit.angle));
                break;
        }
        if (measured) Text(QStringLiteral("Form"), Decimal(fit.form));
    }

    // Writes three parallel lists in the same feature order, each entry pointing back to its
    // partner in the list before by id.
    void Features() {
        const auto n = features_.size();
        xml_.writeStartElement(QStringLiteral("Features"));
        xml_.writeStartElement(QStringLiteral("FeatureDefinitions"));
        Count(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Fit& fit = features_[i]->fit;
            xml_.writeStartElement(KindWord(fit.kind) + QStringLiteral("FeatureDefinition"));
            Id(ids_[i].definition);
            // These are the kinds with an inside and an outside. Points, lines and planes get a
            // definition that holds nothing but its id.
            if (fit.kind == Kind::kCircle || fit.kind == Kind::kSphere ||
                fit.kind == Kind::kCylinder || fit.kind == Kind::kCone) {
                Text(QStringLiteral("InternalExternal"), Side(fit));
                // A cone's diameter is the one at its axis point, which Geometry places at the
                // apex, so it is the constant 0 and the angle alone carries the size.
                Text(QStringLiteral("Diameter"),
                     fit.kind == Kind::kCone ? QStringLiteral("0") : Decimal(fit.diameter));
            }
            if (fit.kind == Kind::kCone) Text(QStringLiteral("FullAngle"), Decimal(fit.angle));
            xml_.writeEndElement();
        }
        xml_.writeEndElement();
        xml_.writeStartElement(QStringLiteral("FeatureNominals"));
        Count(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Fit& fit = features_[i]->fit;
            xml_.writeStartElement(KindWord(fit.kind) + QStringLiteral("FeatureNominal"));
            Id(ids_[i].nominal);
            Text(QStringLiteral("FeatureDefinitionId"), QString::number(ids_[i].definition));
            Geometry(fit, false);
            xml_.writeEndElement();
        }
        xml_.writeEndElement();
        xml_.writeStartElement(QStringLiteral("FeatureItems"));
        Count(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Fit& fit = features_[i]->fit;
            xml_.writeStartElement(KindWord(fit.kind) + QStringLiteral("FeatureItem"));
            Id(ids_[i].item);
            Text(QStringLiteral("FeatureNominalId"), QString::number(ids_[i].nominal));
            Text(QStringLiteral("FeatureName"), Name(i));
            xml_.writeStartElement(QStringLiteral("DeterminationMode"));
            // An empty element closes itself, so the two ends that follow belong to
            // DeterminationMode and to the item.
            xml_.writeEmptyElement(QStringLiteral("Checked"));
            xml_.writeEndElement();
            xml_.writeEndElement();
        }
        xml_.writeEndElement();
        xml_.writeEndElement();
    }

    QString Name(std::size_t i) const { return QString::fromStdString(features_[i]->name); }

    void Results() {
        const auto n = features_.size();
        xml_.writeStartElement(QStringLiteral("Results"));
        xml_.writeStartElement(QStringLiteral("MeasurementResultsSet"));
        Count(1);
        xml_.writeStartElement(QStringLiteral("MeasurementResults"));
        Id(resultsId_);
        // The measured lists are omitted when there is nothing to put in them, leaving just the
        // status inside the results.
        if (n > 0) {
            xml_.writeStartElement(QStringLiteral("MeasuredFeatures"));
            Count(n);
            for (std::size_t i = 0; i < n; ++i) Measurement(i);
            xml_.writeEndElement();
            xml_.writeStartElement(QStringLiteral("MeasuredPointSets"));
            Count(n);
            for (std::size_t i = 0; i < n; ++i) PointSet(i);
            xml_.writeEndElement();
        }
        // No tolerances are evaluated here: nothing passed or failed.
        xml_.writeStartElement(QStringLiteral("InspectionStatus"));
        Text(QStringLiteral("InspectionStatusEnum"), QStringLiteral("NOT_CALCULATED"));
        xml_.writeEndElement();
        xml_.writeEndElement();
        xml_.writeEndElement();
        xml_.writeEndElement();
    }

    // Ties the fit to its item and to its hits. The point set comes later in the document, and the
    // reference works because its id was fixed in the constructor.
    void Measurement(std::size_t i) {
        const Fit& fit = features_[i]->fit;
        xml_.writeStartElement(KindWord(fit.kind) + QStringLiteral("FeatureMeasurement"));
        Id(ids_[i].measurement);
        Text(QStringLiteral("FeatureItemId"), QString::number(ids_[i].item));
        Text(QStringLiteral("FeatureName"), Name(i));
        xml_.writeStartElement(QStringLiteral("PointList"));
        Count(1);
        // Names the set as a whole, since a feature's set holds exactly its own hits.
        Text(QStringLiteral("WholePointSetId"), QString::number(ids_[i].points));
        xml_.writeEndElement();
        xml_.writeStartElement(QStringLiteral("SubstituteFeatureAlgorithm"));
        Text(QStringLiteral("SubstituteFeatureAlgorithmEnum"), QStringLiteral("LEASTSQUARES"));
        xml_.writeEndElement();
        Geometry(fit, true);
        xml_.writeEndElement();
    }

    void PointSet(std::size_t i) {
        const MeasuredFeature& f = *features_[i];
        xml_.writeStartElement(QStringLiteral("MeasuredPointSet"));
        // The number of hits, which is also the number of triples in Points.
        xml_.writeAttribute(QStringLiteral("count"), QString::number(f.hits.size()));
        Id(ids_[i].points);
        QStringList points, normals;
        bool everyApproach = true;
        for (const Hit& hit : f.hits) {
            points << Triple(hit.centre);
            // Normals are matched to points by position, so one missing entry would shift those
            // after it. If one of five hits has no approach, all five points are written and the
            // Normals element is left out.
            everyApproach = everyApproach && HasApproach(hit);
            // The surface normal at the hit points out of the material,
            // against the approach.
            if (HasApproach(hit)) normals << Triple(-hit.approach);
        }
        Text(QStringLiteral("Points"), points.join(u' '));
        // Without hits everyApproach is still true, so the second test is what prevents an empty
        // Normals element.
        if (everyApproach && !f.hits.empty()) Text(QStringLiteral("Normals"), normals.join(u' '));
        // The points are the ball's centres; the fit took the radius off.
        Text(QStringLiteral("Compensated"), QStringLiteral("false"));
        Text(QStringLiteral("ProbeRadius"), Decimal(f.fit.probeRadius));
        xml_.writeEndElement();
    }

    QXmlStreamWriter xml_;
    const DocumentInfo& info_;
    // Points into the caller's span, fitted features only, in the caller's order.
    std::vector<const MeasuredFeature*> features_;
    std::vector<Ids> ids_;
    int resultsId_ = 0;
    int idMax_ = 0;
};

}  // namespace

// The device is neither opened nor closed here. After a failure it may already hold part of a
// document, and `error` is set only in that case.
bool WriteDocument(QIODevice& device, std::span<const MeasuredFeature> features,
                   const DocumentInfo& info, QString& error) {
    Writer writer(device, features, info);
    writer.Write();
    if (writer.Failed()) {
        error = device.errorString();
        return false;
    }
    return true;
}

bool WriteFile(const QString& path, std::span<const MeasuredFeature> features,
               const DocumentInfo& info, QString& error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    // The message in `error` comes from this same file object, since it is the device, so it needs
    // no copying here.
    if (!WriteDocument(file, features, info, error)) {
        // Discards the temporary file; as commit is never reached, the target keeps its old
        // content.
        file.cancelWriting();
        return false;
    }
    // Buffered data is flushed and the file renamed here, so a full disk may show up only at this
    // point. The document counts as written only once this succeeds.
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace measure::qif
