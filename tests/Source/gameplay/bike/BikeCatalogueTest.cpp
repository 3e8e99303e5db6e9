/*
 * Applies catalogue types to a bike and compares the settings it then holds with the fixture's
 * data. A type supplies base values, the setters supply factors, and the bike keeps base times
 * factor in its parameters. The tests follow that product through a first build, a change of
 * factor, a second application of a type and a type that cannot be used. Factors outlive an
 * application, while plain settings return to their defaults.
 */
#include "Source/gameplay/bike/tBike.h"

#include "kz/graphics/engine/kzLightObject.h"
#include "tests/Source/gameplay/BikeModelFixture.h"

#include <gtest/gtest.h>

// Named: unity builds put this file beside others with helpers of their own.
namespace bike_catalogue_test {

using BikeCatalogue = BikeCatalogueFixture;

TEST_F(BikeCatalogue, TypeValuesAreCopiedWithTheirFactors)
{
    Bike& bike = makeBike();
    EXPECT_EQ(bike.getModelId(), kCatalogueModel);
    EXPECT_NE(bike.findPart("BikeBody"), nullptr) << "the catalogue's model is built";
    const Bike::BikeParameters& values = bike.getBikeParameters();
    EXPECT_EQ(values.accelerationPower, 10.0f);
    EXPECT_EQ(values.frontSpringSoftness, 2500.0f);
    EXPECT_EQ(values.backSpringSoftness, 0.0f) << "a key the file leaves out reads 0";
    EXPECT_EQ(values.rpmClutch, 0.8f);
    ASSERT_EQ(values.rpmShiftDown.getCount(), 3);
    EXPECT_EQ(values.rpmShiftDown[2], 0.7f);
    ASSERT_EQ(values.rpmGearDiv.getCount(), 2);
    EXPECT_EQ(values.rpmGearDiv[1], 3.0f);
    EXPECT_EQ(values.engineSound, "Engine-1");
    EXPECT_EQ(values.frontPivot[1], kz::Vector3<float>(0.5f, 1.0f, 0.0f));
    EXPECT_EQ(bike.getRiderParameters().ejectionForce, 8.0f);
    EXPECT_EQ(bike.getRiderParameters().fakeForceFly[2], 3.0f);
    EXPECT_EQ(bike.getRiderParameters().healSpeed, 0.5f);
    EXPECT_EQ(bike.m_frontWheelFriction, 10.0f) << "the file's wheel friction is not the bike's";
}

TEST_F(BikeCatalogue, FactorsMultiplyTheTypeValues)
{
    Bike& bike = makeBike();
    // Each row names a setter and the one value it scales. The second row sets the power back to
    // factor 1 and must give 10, not 20, so a factor works on the type's value and not on the last
    // product.
    struct Case {
        void (Bike::*setter)(float);
        float factor;
        float Bike::BikeParameters::*value;
        float expected;
    };
    const Case cases[] = {
        {&Bike::setPower, 2.0f, &Bike::BikeParameters::accelerationPower, 20.0f},
        {&Bike::setPower, 1.0f, &Bike::BikeParameters::accelerationPower, 10.0f},
        {&Bike::setEngineBrake, 0.5f, &Bike::BikeParameters::accelerationBrake, 2.0f},
        {&Bike::setFrontBrakePower, 2.0f, &Bike::BikeParameters::brakePowerFront, 12.0f},
        {&Bike::setRearBrakePower, 3.0f, &Bike::BikeParameters::brakePowerBack, 15.0f},
        {&Bike::setReversePower, 0.0f, &Bike::BikeParameters::maxReverse, 0.0f},
    };
    for (const Case& c : cases) {
        (bike.*c.setter)(c.factor);
        EXPECT_EQ(bike.getBikeParameters().*c.value, c.expected) << c.factor;
    }
    // The two factors go to different values: 8 * 0.5 gives the 4 of the upper force, and a factor
    // of 2 brings the lower one to 4 as well.
    bike.setRiderEjectionForceMax(0.5f);
    bike.setRiderEjectionForceMin(2.0f);
    EXPECT_EQ(bike.getRiderParameters().ejectionForce, 4.0f);
    EXPECT_EQ(bike.getRiderParameters().ejectionForceMin, 4.0f);
    EXPECT_EQ(bike.getRiderEjectionForceMax(), 0.5f);

    // The factors stay when the type is applied again, and its values are multiplied anew.
    bike.setPower(2.0f);
    // Power is 10 * 2 = 20 before this call. Multiplying the old product again would give 40, and
    // losing the factor would give 10.
    bike.setBikeSettings(4, BikeGear());
    EXPECT_EQ(bike.getBikeParameters().accelerationPower, 20.0f);
    EXPECT_EQ(bike.m_powerFactor, 2.0f);
}

TEST_F(BikeCatalogue, ApplyingATypeResetsTheSettings)
{
    Bike& bike = makeBike();
    bike.setRiderInvulnerability(true);
    bike.setRiderToughness(3.0f);
    bike.setBikeFrictionFactor(0.5f);
    bike.setRiderBuoyancyFactor(2.0f);
    bike.m_bikeSounds = false;
    bike.m_riderLockToDrivingLine = true;
    bike.setBikeHidden(true, 1);
    bike.setHeadlightIntensity(5.0f);
    // Everything set above differs from its default, so a setting that the call passes over shows
    // up below.
    bike.loadBikeConfig();
    EXPECT_FALSE(bike.getRiderInvulnerability());
    EXPECT_EQ(bike.getRiderToughness(), 1.0f);
    // The base friction of 10 times the kept factor 0.5.
    EXPECT_EQ(bike.m_frontWheelFriction, 5.0f) << "friction from the kept factor";
    EXPECT_FLOAT_EQ(bike.m_riderBuoyancy, 0.7f) << "buoyancy from the kept factor";
    EXPECT_TRUE(bike.m_bikeSounds);
    EXPECT_FALSE(bike.m_riderLockToDrivingLine);
    EXPECT_FALSE(bike.m_bikeHidden);
    // The headlight comes from the model's template.
    EXPECT_EQ(bike.m_headlightColor.r, 0.5f);
    EXPECT_EQ(bike.m_headlightColor.g, 0.4f);
    EXPECT_EQ(bike.m_headlightIntensity, 1.0f);
}

TEST_F(BikeCatalogue, UnusableConfigurationCountsAsUnknown)
{
    // This bike is made directly on the track, not by makeBike(), and is given type 5.
    Bike bike(*m_track, 0);
    bike.setBikeSettings(5, BikeGear());
    EXPECT_EQ(bike.getModelId(), Bike::kDefaultModelId);
    EXPECT_EQ(bike.getBikeParameters().accelerationPower, 0.0f);
    // The type's values are all that a factor can scale, and here the power is 0.
    bike.setPower(2.0f);
    EXPECT_EQ(bike.getBikeParameters().accelerationPower, 0.0f) << "only the factor is stored";
    EXPECT_EQ(bike.m_powerFactor, 2.0f);
}

} // namespace bike_catalogue_test
